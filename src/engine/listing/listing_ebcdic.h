#pragma once

// Listings from IBM hosts may arrive in EBCDIC. The decision rests on byte
// statistics of the data received so far; the conversion maps the printable
// characters of code page 037 to ASCII and the EBCDIC line ends to LF.

#include <array>
#include <cstddef>
#include <cstdint>

class CEbcdicDetector
{
public:
    void Count(const char* data, size_t length);
    // At least one EBCDIC line end (0x15, 0x25 or 0x1F) and no LF; more
    // EBCDIC blanks (0x40) than ASCII ones, and more EBCDIC letters and
    // digits than ASCII ones.
    bool LooksLikeEbcdic() const;

private:
    std::array<uint64_t, 256> m_counts{};
};

// In place, byte for byte; bytes without a printable ASCII counterpart
// become blanks.
void ConvertEbcdicToAscii(char* data, size_t length);
