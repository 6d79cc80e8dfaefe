"""Prints what an MP3 file holds around its audio, one key=value per word:
the ID3v2 tag's version (0 for none), whether its first frame is lame's
info frame, the digest of the audio frames after it, and whether an ID3v1
block ends it.

usage: mp3frames.py FILE
"""

import hashlib
import sys

from mutagen.mp3 import MPEGFrame


def main(path):
    data = open(path, "rb").read()
    start = 0
    version = 0
    if data[:3] == b"ID3":
        version = data[3]
        size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
        start = 10 + size + (10 if data[5] & 0x10 else 0)
    end = len(data)
    v1 = end - start >= 128 and data[-128:-125] == b"TAG"
    if v1:
        end -= 128
    with open(path, "rb") as f:
        f.seek(start)
        MPEGFrame(f)
        first = f.tell() - start
    body = data[start:start + first]
    info = b"Info" in body or b"Xing" in body
    audio = data[start + first if info else start:end]
    print("id3v2=%d info=%s audio=%s id3v1=%s" % (
        version, "yes" if info else "no", hashlib.sha256(audio).hexdigest()[:16], "yes" if v1 else "no"))


main(sys.argv[1])
