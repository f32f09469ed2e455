#!/usr/bin/python3
"""Writes resources/finished.wav, the short chime played once the transfer
queue has been processed: two soft bell tones (E6 then B6) with a few
overtones and an exponential decay, 16-bit mono at 22050 Hz, synthesised
here so that the file is the project's own.

    scripts/make_finished_sound.py [output file]
"""

import math
import struct
import sys
import wave

RATE = 22050


def bell(frequency, start, length, volume):
    """Samples of one struck tone: (offset, value) pairs."""
    partials = ((1.0, 1.0), (2.0, 0.35), (3.01, 0.12), (4.2, 0.05))
    for n in range(int(length * RATE)):
        t = n / RATE
        envelope = math.exp(-5.0 * t) * min(1.0, t / 0.004)
        value = sum(a * math.sin(2 * math.pi * frequency * m * t) for m, a in partials)
        yield int((start + t) * RATE), volume * envelope * value / 1.52


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "resources/finished.wav"
    total = int(0.9 * RATE)
    samples = [0.0] * total
    for frequency, start in ((1318.5, 0.0), (1975.5, 0.16)):
        for index, value in bell(frequency, start, 0.9 - start, 0.45):
            if index < total:
                samples[index] += value
    with wave.open(output, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


if __name__ == "__main__":
    main()
