"""Writes a short tone as a WAV or AIFF file (by FILE's extension) whose
header says what the options say, for sources l3enc must refuse or read.

usage: sound.py FILE [rate=N] [channels=N] [bits=N] [align=N] [frames=N]
                     [data=N|none] [fmt=none] [data-first=yes] [junk=N] [cut=N]

rate, channels and bits go in the header as given (8000, 2, 16 unless
given); align is the block align (channels * bits / 8 unless given); frames
sample frames of tone follow (800 unless given). data is the size the data
chunk declares (by default what follows), none leaves the chunk out; fmt=none
leaves out the format chunk, data-first puts it after the data chunk; junk=N
puts an N-byte chunk before them; cut=N ends the file after N bytes. In an
AIFF file, frames is the count its header declares and data the bytes of
tone that follow.
"""

import math
import struct
import sys


def tone(frames, channels):
    samples = []
    for i in range(frames):
        value = int(12000 * math.sin(2 * math.pi * 440 * i / 8000))
        samples += [value] * channels
    return samples


def wav(options):
    channels = int(options.get("channels", 2))
    bits = int(options.get("bits", 16))
    rate = int(options.get("rate", 8000))
    align = int(options.get("align", channels * bits // 8))
    frames = int(options.get("frames", 800))
    # Some tone even where the header says there are no channels.
    sound = struct.pack("<%dh" % (frames * max(channels, 1)), *tone(frames, max(channels, 1)))
    chunks = b""
    if "junk" in options:
        size = int(options["junk"])
        # JUNK, the chunk RIFF keeps for padding, which readers skip unread.
        chunks += b"JUNK" + struct.pack("<I", size) + b"x" * (size + size % 2)
    fmt = b""
    if options.get("fmt") != "none":
        fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * align, align, bits)
    data = b""
    if options.get("data") != "none":
        data = b"data" + struct.pack("<I", int(options.get("data", len(sound)))) + sound
    chunks += data + fmt if options.get("data-first") else fmt + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def extended(value):
    """VALUE as the 80-bit floating point number that AIFF gives rates in."""
    exponent = math.frexp(value)[1] - 1
    return struct.pack(">HQ", 16383 + exponent, int(value * 2 ** (63 - exponent)))


def aiff(options):
    channels = int(options.get("channels", 2))
    frames = int(options.get("frames", 800))
    sound = struct.pack(">%dh" % (frames * channels), *tone(frames, channels))
    sound = sound[:int(options.get("data", len(sound)))]
    comm = struct.pack(">hIh", channels, frames, 16) + extended(int(options.get("rate", 8000)))
    ssnd = struct.pack(">II", 0, 0) + sound
    form = (b"AIFF" + b"COMM" + struct.pack(">I", len(comm)) + comm + b"SSND" +
            struct.pack(">I", len(ssnd)) + ssnd)
    return b"FORM" + struct.pack(">I", len(form)) + form


def main():
    path = sys.argv[1]
    options = dict(arg.split("=", 1) for arg in sys.argv[2:])
    data = aiff(options) if path.endswith(".aiff") else wav(options)
    if "cut" in options:
        data = data[:int(options["cut"])]
    with open(path, "wb") as out:
        out.write(data)


main()
