#pragma once

// The launcher holds its texts in UTF-8; the service was built for a launcher
// that spoke code page 936 (GBK), so the request and the answer cross that
// code page here.

#include <string>

namespace ks::launcher {

// Each character in code page 936 where that code page holds it, otherwise
// its UTF-8 bytes (and so is every byte of malformed UTF-8 kept as it is).
std::string Utf8ToCodePage936(const std::string& utf8);

// Text received from the service: kept when it is valid UTF-8, otherwise read
// as code page 936; bytes that neither reading accepts become U+FFFD.
std::string ServiceTextToUtf8(const std::string& bytes);

bool IsValidUtf8(const std::string& bytes);

// The first `maxChars` characters of UTF-8 text.
std::string CutUtf8(const std::string& utf8, size_t maxChars);

}  // namespace ks::launcher
