"""The tags a source carries into the MP3 that l3enc makes of it: sources of
every kind l3enc reads, tagged with mutagen, encoded by the real l3enc and
read back with mutagen, field by field and the cover byte for byte.

usage: tags_test.py TOOLS_DIR
"""

import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.id3 import APIC, COMM, ID3, TALB, TCOM, TCON, TDRC, TIT2, TPE1, TPE2, TPOS, TRCK
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggopus import OggOpus
from mutagen.oggvorbis import OggVorbis

L3ENC = os.path.join(os.path.abspath(sys.argv[1]), "l3enc")
# A PNG of one pixel and the start of a JPEG: l3enc carries bytes, it does
# not look inside them.
PNG = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + bytes(range(256)) + b"\xff\xd9"
FULL = dict(title="Sérénade für 東京", artist="Ærø Quartet", album="Live at the Hall", date="1999",
            genre="Jazz", comment="Recorded in one take", track="3", trackTotal="12", disc="1",
            discTotal="2", albumArtist="Various", composer="Clara Schumann", cover=PNG)
# What RIFF INFO holds.
INFO = dict(title="Plain Title", artist="Plain Artist", album="Plain Album", date="2004",
            genre="Rock", comment="An INFO comment", track="7")

failures = []


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


def run(*args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def vorbis_comments(tags, audio):
    keys = dict(title="TITLE", artist="ARTIST", album="ALBUM", date="DATE", genre="GENRE",
                comment="COMMENT", track="TRACKNUMBER", trackTotal="TRACKTOTAL", disc="DISCNUMBER",
                discTotal="DISCTOTAL", albumArtist="ALBUMARTIST", composer="COMPOSER")
    for field, key in keys.items():
        audio[key] = tags[field]
    picture = Picture()
    picture.type, picture.mime, picture.data = 3, "image/png", tags["cover"]
    return picture


def tag_flac(path, tags):
    audio = FLAC(path)
    audio.add_picture(vorbis_comments(tags, audio))
    audio.save()


def tag_ogg(kind):
    def tag(path, tags):
        audio = kind(path)
        picture = vorbis_comments(tags, audio)
        audio["METADATA_BLOCK_PICTURE"] = base64.b64encode(picture.write()).decode()
        audio.save()
    return tag


def tag_mp4(path, tags):
    audio = MP4(path)
    for field, key in dict(title="\xa9nam", artist="\xa9ART", album="\xa9alb", date="\xa9day",
                           genre="\xa9gen", comment="\xa9cmt", albumArtist="aART",
                           composer="\xa9wrt").items():
        audio[key] = tags[field]
    audio["trkn"] = [(int(tags["track"]), int(tags["trackTotal"]))]
    audio["disk"] = [(int(tags["disc"]), int(tags["discTotal"]))]
    audio["covr"] = [MP4Cover(tags["cover"], MP4Cover.FORMAT_PNG)]
    audio.save()


def tag_ape(path, tags):
    audio = APEv2()
    for field, key in dict(title="Title", artist="Artist", album="Album", date="Year", genre="Genre",
                           comment="Comment", albumArtist="Album Artist", composer="Composer").items():
        audio[key] = tags[field]
    audio["Track"] = "%s/%s" % (tags["track"], tags["trackTotal"])
    audio["Disc"] = "%s/%s" % (tags["disc"], tags["discTotal"])
    audio["Cover Art (Front)"] = APEValue(b"cover.png\0" + tags["cover"], BINARY)
    audio.save(path)


def tag_id3(kind):
    def tag(path, tags):
        audio = kind(path)
        audio.add_tags()
        t = audio.tags
        t.add(TIT2(encoding=3, text=tags["title"]))
        t.add(TPE1(encoding=3, text=tags["artist"]))
        t.add(TALB(encoding=3, text=tags["album"]))
        t.add(TDRC(encoding=3, text=tags["date"]))
        t.add(TCON(encoding=3, text=tags["genre"]))
        t.add(COMM(encoding=3, lang="eng", desc="", text=tags["comment"]))
        t.add(TRCK(encoding=3, text="%s/%s" % (tags["track"], tags["trackTotal"])))
        t.add(TPOS(encoding=3, text="%s/%s" % (tags["disc"], tags["discTotal"])))
        t.add(TPE2(encoding=3, text=tags["albumArtist"]))
        t.add(TCOM(encoding=3, text=tags["composer"]))
        t.add(APIC(encoding=3, mime="image/png", type=3, desc="", data=tags["cover"]))
        audio.save()
    return tag


def tag_info(path, tags):
    """Appends a LIST/INFO chunk to the WAV file PATH."""
    items = b""
    for field, key in dict(title=b"INAM", artist=b"IART", album=b"IPRD", date=b"ICRD", genre=b"IGNR",
                           comment=b"ICMT", track=b"ITRK").items():
        text = tags[field].encode("latin-1") + b"\0"
        items += key + struct.pack("<I", len(text)) + text + b"\0" * (len(text) % 2)
    chunk = b"LIST" + struct.pack("<I", 4 + len(items)) + b"INFO" + items
    with open(path, "r+b") as f:
        data = f.read() + chunk
        f.seek(0)
        f.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])


def make(path, kind, wav):
    """Makes the source PATH of KIND from the WAV file WAV."""
    if kind == "flac":
        run("flac", "-s", "-o", path, wav)
    elif kind == "vorbis":
        run("oggenc", "-Q", "-o", path, wav)
    elif kind == "opus":
        run("opusenc", "--quiet", wav, path)
    elif kind in ("aac", "alac"):
        run("ffmpeg", "-v", "error", "-i", wav, "-c:a", kind, path)
    elif kind == "wavpack":
        run("wavpack", "-q", "-y", wav, "-o", path)
    elif kind == "aiff":
        run("sox", "-V1", wav, path)
    else:
        shutil.copy(wav, path)


def read_back(mp3):
    """The carried fields of MP3's ID3v2 tag, as the tag sets name them."""
    tags = ID3(mp3)
    got = {}
    for field, frame in dict(title="TIT2", artist="TPE1", album="TALB", date="TDRC", genre="TCON",
                             albumArtist="TPE2", composer="TCOM").items():
        if frame in tags:
            got[field] = str(tags[frame].text[0])
    comments = tags.getall("COMM")
    if comments:
        got["comment"] = comments[0].text[0]
    for frame, number, total in (("TRCK", "track", "trackTotal"), ("TPOS", "disc", "discTotal")):
        if frame in tags:
            parts = str(tags[frame].text[0]).split("/")
            got[number] = parts[0]
            if len(parts) > 1:
                got[total] = parts[1]
    pictures = tags.getall("APIC")
    if pictures:
        got["cover"] = pictures[0].data
    return got


def encode(source, mp3, env=None):
    done = subprocess.run([L3ENC, source, mp3, "-br", "128000"], capture_output=True, text=True,
                          env=env, timeout=60)
    if done.returncode != 0:
        failures.append("%s: l3enc: %s" % (source, done.stderr.strip()))
        return False
    return True


def id3v1(mp3):
    with open(mp3, "rb") as f:
        f.seek(-128, os.SEEK_END)
        block = f.read()
    return block if block[:3] == b"TAG" else b""


def main():
    work = tempfile.mkdtemp()
    try:
        os.chdir(work)
        run("sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", "tone.wav", "synth", "1", "sine", "440")
        encoder = subprocess.run(["lame", "--version"], capture_output=True, text=True).stdout
        encoder = encoder.splitlines()[0]

        # Source, kind, tagger, tag set.
        cases = [
            ("full.flac", "flac", tag_flac, FULL),
            ("full.ogg", "vorbis", tag_ogg(OggVorbis), FULL),
            ("full.opus", "opus", tag_ogg(OggOpus), FULL),
            ("aac.m4a", "aac", tag_mp4, FULL),
            ("alac.M4A", "alac", tag_mp4, FULL),
            ("full.wv", "wavpack", tag_ape, FULL),
            ("id3.wav", "wav", tag_id3(lambda p: __import__("mutagen.wave").wave.WAVE(p)), FULL),
            ("id3.aiff", "aiff", tag_id3(lambda p: __import__("mutagen.aiff").aiff.AIFF(p)), FULL),
            ("info.wav", "wav", tag_info, INFO),
        ]
        for source, kind, tagger, tags in cases:
            make(source, kind, "tone.wav")
            tagger(source, tags)
            mp3 = source + ".mp3"
            if not encode(source, mp3):
                continue
            got = read_back(mp3)
            for field, value in tags.items():
                check("%s: %s" % (source, field), got.get(field), value)
            check("%s: encoder" % source, str(ID3(mp3)["TSSE"].text[0]), encoder)
            block = id3v1(mp3)
            check("%s: ID3v1 title" % source, block[3:33].rstrip(b"\0 ").decode("latin-1"),
                  tags["title"].encode("latin-1", "replace").decode("latin-1")[:30])

        # A source without a picture takes its folder's, in the order cover,
        # folder, front: not a link, not a FIFO (which must not hold the run
        # up), whatever the case of the name.
        os.mkdir("album")
        shutil.copy("tone.wav", "album/track.wav")
        with open("elsewhere.jpg", "wb") as f:
            f.write(JPEG[:-2] + b"elsewhere\xff\xd9")
        os.symlink(os.path.abspath("elsewhere.jpg"), "album/cover.jpg")
        os.mkfifo("album/COVER.png")
        with open("album/Folder.JPG", "wb") as f:
            f.write(JPEG)
        with open("album/front.png", "wb") as f:
            f.write(PNG)
        if encode("album/track.wav", "album.mp3"):
            check("folder cover", read_back("album.mp3").get("cover"), JPEG)
            check("folder cover: type", ID3("album.mp3").getall("APIC")[0].mime, "image/jpeg")
        # The file's own picture comes before the folder's.
        shutil.copy("full.flac", "album/own.flac")
        if encode("album/own.flac", "own.mp3"):
            check("own cover over the folder's", read_back("own.mp3").get("cover"), PNG)

        # A source without tags: no ID3v1 block, and an ID3v2 tag of the
        # version asked for with the encoder frame and room for tag mode.
        for asked, version in ((None, 4), ("4", 4), ("3", 3), ("", 4), ("0", 0)):
            env = dict(os.environ)
            env.pop("ZOPRA_ID3V2", None)
            if asked is not None:
                env["ZOPRA_ID3V2"] = asked
            what = "untagged, ZOPRA_ID3V2=%r" % asked
            if not encode("tone.wav", "plain.mp3", env):
                continue
            data = open("plain.mp3", "rb").read()
            check(what + ": ID3v1", id3v1("plain.mp3"), b"")
            if version == 0:
                check(what + ": ID3v2", data[:3] != b"ID3", True)
                continue
            check(what + ": version", data[3] if data[:3] == b"ID3" else None, version)
            tags = ID3("plain.mp3")
            check(what + ": frames", sorted(tags.keys()), ["TLEN", "TSSE"])
            size = data[6] << 21 | data[7] << 14 | data[8] << 7 | data[9]
            frames = 10 + len(encoder) + 1
            check(what + ": room", size - frames >= 583, True)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
