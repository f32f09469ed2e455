// Stands in for the command run once the queue has been processed: records
// its arguments, NUL-terminated each, in "<pid>.args" of the folder that
// KS_RECORDER_DIR names, followed by what it finds of its own start:
// "session leader" or "in another session", and where its standard output
// leads. Written beside and renamed, so a test never reads half a record.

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
    std::string record;
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    record += getsid(0) == getpid() ? "session leader" : "in another session";
    record += '\0';
    char output[256] = {};
    const ssize_t length = readlink("/proc/self/fd/1", output, sizeof(output) - 1);
    record += length > 0 ? std::string(output, static_cast<size_t>(length)) : std::string("no output");
    record += '\0';

    const std::string target = std::string(dir) + "/" + std::to_string(getpid()) + ".args";
    const std::string temporary = target + ".part";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        return 1;
    }
    std::fwrite(record.data(), 1, record.size(), out);
    if (std::fclose(out) != 0) {
        return 1;
    }
    return std::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : 1;
}
