# Prints what an independent reader sees in an MP3: bit rate, channel mode
# and the ID3v1 fields, one "key=value" per line.
import sys

import mutagen.mp3

audio = mutagen.mp3.MP3(sys.argv[1])
print(f"bitrate={audio.info.bitrate}")
print(f"channels={audio.info.channels}")
print(f"sample_rate={audio.info.sample_rate}")
print(f"length={audio.info.length:.3f}")
tags = audio.tags or {}
for key, frame in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"), ("year", "TDRC"),
                   ("genre", "TCON")):
    print(f"{key}={tags[frame].text[0] if frame in tags else ''}")
comments = [f for k, f in tags.items() if k.startswith("COMM")]
print(f"comment={comments[0].text[0] if comments else ''}")
