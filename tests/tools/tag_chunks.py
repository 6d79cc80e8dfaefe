"""tag_chunks.py KIND PATH: gives the WAV or AIFF file PATH the tags of KIND
("info", "id3", "both", "aiff-id3", "aiff-name")."""
import struct
import sys

from mutagen.id3 import APIC, COMM, TCON, TDAT, TIT2, TPE1, TPE2, TPOS, TRCK, TXXX, TYER

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000")


def append_chunk(path, chunk, big):
    data = open(path, "rb").read() + chunk + b"\0" * (len(chunk) % 2)
    size = struct.pack(">I" if big else "<I", len(data) - 8)
    open(path, "wb").write(data[:4] + size + data[8:])


def info(path):
    items = b""
    for key, text in [(b"INAM", "Info Title"), (b"IART", "Ærø"), (b"IPRD", "Album"),
                      (b"ICRD", "2004"), (b"IGNR", "Rock"), (b"ICMT", " spaced  "),
                      (b"IPRT", "5"), (b"ITRK", "7/9")]:
        value = text.encode("utf-8") + b"\0"
        items += key + struct.pack("<I", len(value)) + value + b"\0" * (len(value) % 2)
    append_chunk(path, b"LIST" + struct.pack("<I", 4 + len(items)) + b"INFO" + items, False)


def id3(path, module):
    audio = module(path)
    audio.add_tags()
    t = audio.tags
    t.add(TIT2(encoding=1, text="Sérénade"))
    t.add(TPE1(encoding=3, text="東京"))
    t.add(TCON(encoding=0, text="(8)"))
    t.add(TYER(encoding=0, text="1987"))
    t.add(TDAT(encoding=0, text="0304"))
    t.add(COMM(encoding=3, lang="eng", desc="note", text="described"))
    t.add(COMM(encoding=3, lang="eng", desc="", text="plain"))
    t.add(TRCK(encoding=3, text="4"))
    t.add(TXXX(encoding=3, desc="TRACKTOTAL", text="12"))
    t.add(TPOS(encoding=3, text="1/2"))
    t.add(TPE2(encoding=3, text="Various"))
    t.add(APIC(encoding=3, mime="image/png", type=4, desc="back", data=PNG + b"back"))
    t.add(APIC(encoding=1, mime="image/png", type=3, desc="front", data=PNG + b"front"))
    audio.save(v2_version=3)


kind, path = sys.argv[1:]
if kind in ("info", "both"):
    info(path)
if kind in ("id3", "both"):
    from mutagen.wave import WAVE
    id3(path, WAVE)
if kind == "aiff-name":
    append_chunk(path, b"NAME" + struct.pack(">I", 10) + b"Name Title", True)
    append_chunk(path, b"ANNO" + struct.pack(">I", 4) + b"Note", True)
if kind in ("aiff-id3", "aiff-name"):
    from mutagen.aiff import AIFF
    id3(path, AIFF)
