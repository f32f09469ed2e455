#pragma once

// ASCII transfers: the wire carries CR LF line ends, local text files LF.
// The I/O thread converts file data buffer by buffer, in place.

// Upload: puts a CR before each LF of the `len` bytes at `buffer`. The
// buffer must have room for twice `len` bytes, the most the conversion can
// produce. Returns the new length.
int ExpandLineEnds(char* buffer, int len);

// Download: drops each CR that comes right before an LF. Data arrive in
// buffers, so a CR that ends one buffer is held until the next buffer, or
// the end of the data, shows what follows it.
class CLineEndDecoder final
{
public:
    // Converts `len` bytes in place and returns how many remain to be
    // written. `writeHeldCR` comes back true when a CR held back from the
    // previous buffer turned out to stand for itself: it belongs before the
    // converted bytes.
    int Decode(char* buffer, int len, bool& writeHeldCR);

    // At the end of the data a held CR stands for itself.
    bool HoldsCR() const { return m_heldCR; }

private:
    bool m_heldCR{false};
};
