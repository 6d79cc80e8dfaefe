"""Tags for the decoder's tests: puts them into MP3 files and reads them back
from MP3, WAV and AIFF files.

usage: tags.py tag MP3 VERSION ENCODING [KEY=VALUE...]
           an ID3v2 tag of VERSION (3 or 4), text in ENCODING (0 Latin-1,
           1 UTF-16, 2 UTF-16BE, 3 UTF-8), keys as `fields` prints them
       tags.py hostile MP3 KIND
           a tag made by hand, as no sane writer makes one, before the audio
       tags.py fields FILE
           key=value lines: title artist album date genre comment track
       tags.py layout FILE
           the chunks of a WAV or AIFF file and a digest of its samples as
           16-bit little-endian; "bad: ..." where its layout is broken
"""

import hashlib
import json
import struct
import subprocess
import sys

from mutagen.aiff import AIFF
from mutagen.id3 import ID3, COMM, TALB, TCON, TDRC, TIT2, TPE1, TRCK

KEYS = ["title", "artist", "album", "date", "genre", "comment", "track"]
FRAMES = {"title": TIT2, "artist": TPE1, "album": TALB, "date": TDRC, "genre": TCON,
          "track": TRCK}


def tag(path, version, encoding, pairs):
    tags = ID3()
    for key, value in (pair.split("=", 1) for pair in pairs):
        if key == "comment":
            tags.add(COMM(encoding=encoding, lang="eng", desc="", text=value))
        else:
            tags.add(FRAMES[key](encoding=encoding, text=value))
    if version == 3:
        tags.update_to_v23()  # the date goes into TYER and TDAT
    tags.save(path, v2_version=version)


def syncsafe(n):
    return bytes([n >> 21 & 0x7F, n >> 14 & 0x7F, n >> 7 & 0x7F, n & 0x7F])


def frame24(name, data, size=None):
    return name + syncsafe(len(data) if size is None else size) + b"\0\0" + data


def hostile(path, kind):
    if kind == "frame-size":
        # A title frame that claims nearly 256 MiB inside a tag of 40 bytes.
        body = frame24(b"TIT2", b"\3abcd", 0x0FFFFFFF) + bytes(20)
    elif kind == "fields":
        # Frames that parse but whose fields do not: a lone surrogate, a
        # comment too short for its language, an unknown encoding, a genre
        # cut off in its parentheses, UTF-16 of an odd number of bytes.
        body = (frame24(b"TIT2", b"\1\xff\xfe\x00\xd8A\x00") + frame24(b"COMM", b"\3en") +
                frame24(b"TPE1", b"\x09Artist") + frame24(b"TCON", b"\0(17") +
                frame24(b"TRCK", b"\1\xff\xfe3\x00/"))
    elif kind == "tag-size":
        # A header that claims the largest size there is, over a file far shorter.
        body = frame24(b"TIT2", b"\3abcd")
        header = b"ID3\4\0\0\x7f\x7f\x7f\x7f"
    if kind != "tag-size":
        header = b"ID3\4\0\0" + syncsafe(len(body))
    with open(path, "rb") as f:
        audio = f.read()
    with open(path, "wb") as f:
        f.write(header + body + audio)


def ffprobe_tags(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "json",
                          path], check=True, capture_output=True, text=True).stdout
    return json.loads(out).get("format", {}).get("tags", {})


def id3_fields(tags):
    if tags is None:
        return {}
    fields = {}
    for key, frame in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"),
                       ("date", "TDRC"), ("track", "TRCK")):
        if frame in tags:
            fields[key] = "; ".join(str(t) for t in tags[frame].text)
    if "TCON" in tags:
        fields["genre"] = "; ".join(tags["TCON"].genres)
    comments = [c for c in tags.getall("COMM") if c.desc == ""]
    if comments:
        fields["comment"] = "; ".join(comments[0].text)
    return fields


def fields(path):
    if path.endswith(".wav"):
        found = ffprobe_tags(path)
    elif path.endswith(".aiff"):
        found = id3_fields(AIFF(path).tags)
    else:
        try:
            found = id3_fields(ID3(path))
        except Exception:  # no tag
            found = {}
    for key in KEYS:
        print("%s=%s" % (key, found.get(key, "")))


def chunks(data, start, little):
    """(id, body) of each chunk from START, or raises ValueError."""
    form = "<I" if little else ">I"
    at = start
    while at < len(data):
        if len(data) - at < 8:
            raise ValueError("%d stray bytes at the end" % (len(data) - at))
        size = struct.unpack(form, data[at + 4:at + 8])[0]
        if at + 8 + size + size % 2 > len(data):
            raise ValueError("chunk %r runs past the end" % data[at:at + 4])
        yield data[at:at + 4], data[at + 8:at + 8 + size]
        at += 8 + size + size % 2


def info_problem(body):
    """What is wrong with the subchunks of a LIST chunk, or None."""
    if body[:4] != b"INFO":
        return "a LIST chunk of kind %r" % body[:4]
    for name, value in chunks(body, 4, True):
        if not value.endswith(b"\0") or b"\0" in value[:-1]:
            return "%s is not one text ended by a zero byte" % name.decode()
        value[:-1].decode("utf-8")
    return None


def layout(path):
    with open(path, "rb") as f:
        data = f.read()
    little = data[:4] == b"RIFF"
    names = []
    samples = b""
    try:
        size = struct.unpack("<I" if little else ">I", data[4:8])[0]
        if size != len(data) - 8:
            raise ValueError("the header's size is %d, the file's %d" % (size, len(data) - 8))
        for name, body in chunks(data, 12, little):
            names.append(name.decode().strip())
            if name == b"data":
                samples = body
            elif name == b"SSND":
                # Big-endian samples after offset and block size.
                samples = b"".join(body[i + 1:i + 2] + body[i:i + 1] for i in range(8, len(body), 2))
            elif name == b"LIST" and info_problem(body):
                raise ValueError(info_problem(body))
    except (ValueError, UnicodeDecodeError) as problem:
        print("bad: %s" % problem)
        return
    print("chunks=%s samples=%s" % (",".join(names), hashlib.sha256(samples).hexdigest()[:16]))


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "tag":
        tag(path, int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:])
    elif command == "hostile":
        hostile(path, sys.argv[3])
    elif command == "fields":
        fields(path)
    elif command == "layout":
        layout(path)


main()
