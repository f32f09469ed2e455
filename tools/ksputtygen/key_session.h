#pragma once

// The key-file program's commands, one line each, each answered by one
// reply line: a code ("0" or "1" success, "2" error) and a text.
//   file <path>        "00" OpenSSH format, "01" needs conversion
//   encrypted          "01" password protected, "00" not
//   password <text>    the password for load
//   load               loads (and, where needed, converts) the key
//   write <path>       writes the loaded key as an unprotected OpenSSH key (0600)
//   comment, data      the key's comment; its type and SHA-256 fingerprint

#include <optional>
#include <string>

#include "ksputtygen/key_file_format.h"

namespace ks::keygen {

class KeySession
{
public:
    ~KeySession();

    // The reply line for one command line, without line end.
    std::string Handle(const std::string& line);

private:
    std::string SelectFile(const std::string& path);
    std::string Load();
    std::string Write(const std::string& path);
    void ForgetPassword();

    struct LoadedKey
    {
        std::string fileText;   // the key as an unprotected OpenSSH key file
        std::string comment;
        std::string data;
    };

    std::string path_;
    std::string text_;
    KeyFileInfo info_;
    std::string password_;
    std::optional<LoadedKey> loaded_;
};

}  // namespace ks::keygen
