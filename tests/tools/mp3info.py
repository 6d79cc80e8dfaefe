"""Prints what the frames of an MP3 file say, one key=value per word.

Every frame header is read, not just the first, so a stream that changes bit
rate, mode or CRC protection part way shows more than one value.
"""

import os
import sys

from mutagen.mp3 import MPEGFrame, HeaderNotFoundError, skip_id3
from mutagen.mp3._util import XingHeader, XingHeaderError

MODES = {0: "stereo", 1: "joint", 2: "dual", 3: "mono"}


def quality(path, frame):
    """lame's -q value from its Info tag, or -1 without one."""
    with open(path, "rb") as f:
        f.seek(frame.frame_offset + XingHeader.get_offset(frame))
        try:
            lame = XingHeader(f).lame_header
        except XingHeaderError:
            return -1
    return lame.quality if lame is not None else -1


def main(path):
    size = os.path.getsize(path)
    frames = []
    with open(path, "rb") as f:
        skip_id3(f)
        while True:
            end = f.tell()
            try:
                frames.append(MPEGFrame(f))
            except HeaderNotFoundError:
                break
        # The walk must reach the end, or an ID3v1 tag there.
        if end > size:
            end_state = "truncated"
        elif end == size:
            end_state = "ok"
        else:
            f.seek(end)
            end_state = "ok" if size - end == 128 and f.read(3) == b"TAG" else "junk"
    if not frames:
        print("frames=0")
        return
    # The first frame may be lame's Info tag, whose bit rate mutagen replaces
    # with the stream's average; the audio frames follow it.
    audio = frames[1:] or frames
    words = {
        "frames": len(frames),
        "version": "%g" % frames[0].version,
        "layer": frames[0].layer,
        "sample_rate": ",".join(sorted({str(x.sample_rate) for x in frames})),
        "bitrate": ",".join(sorted({str(x.bitrate) for x in audio}, key=int)),
        "mode": ",".join(sorted({MODES[x.mode] for x in frames})),
        "crc": ",".join(sorted({"yes" if x.protected else "no" for x in frames})),
        "quality": quality(path, frames[0]),
        "end": end_state,
    }
    print(" ".join("%s=%s" % kv for kv in words.items()))


if __name__ == "__main__":
    main(sys.argv[1])
