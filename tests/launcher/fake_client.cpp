// Stands in for TessalineConsole in the launcher's tests: writes its working
// directory and its arguments, each followed by a NUL byte, to
// "client-started" beside itself, then ends.

#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0) {
        return 2;
    }
    std::string dir(self);
    dir.erase(dir.rfind('/'));
    char cwd[PATH_MAX] = {};
    if (!getcwd(cwd, sizeof(cwd))) {
        return 2;
    }
    std::string record = std::string(cwd) + '\0';
    for (int i = 1; i < argc; ++i) {
        record += std::string(argv[i]) + '\0';
    }
    const std::string path = dir + "/client-started";
    const std::string partial = path + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) {
        return 2;
    }
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    // Appears whole or not at all for the test that polls for it.
    return std::rename(partial.c_str(), path.c_str()) == 0 ? 0 : 2;
}
