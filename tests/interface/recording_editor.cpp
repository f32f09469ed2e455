// Stands in for an editor that the client starts for a file: records its
// arguments, NUL-terminated each, in "<pid>.args" of the folder that
// KS_RECORDER_DIR names (written beside and renamed, so a test never reads
// half a record), and exits.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    const char* dir = std::getenv("KS_RECORDER_DIR");
    if (!dir) {
        return 2;
    }
    const std::string target = std::string(dir) + "/" + std::to_string(getpid()) + ".args";
    const std::string temporary = target + ".part";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, out);
    }
    if (std::fclose(out) != 0) {
        return 1;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 1;
}
