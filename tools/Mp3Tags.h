#pragma once
// The tags of the MP3 that l3dec decodes, and the chunks that carry them into
// the WAV or AIFF file it writes. Only the reading touches a file.
#include <cstddef>
#include <string>

namespace zopra::adapter {

// The most of an ID3v2 tag that is read; a larger one is left unread, so a
// hostile header cannot make the run take its memory.
inline constexpr std::size_t kLargestReadTag = std::size_t{16} << 20;

struct Mp3Tags {
  // UTF-8, from the ID3v2 tag where it has them, else from the ID3v1 block.
  std::string title, artist, album, date, genre, comment, track;
  // The ID3v2 tag as the file holds it, its header fixed where the tag ends
  // before the size it claims; or one made from the ID3v1 block; or "".
  std::string id3v2;
  // Why an ID3v2 tag at the file's start was not read; "" when there was
  // none or it was.
  std::string problem;
};

// The tags of the MP3 file on FD, read with pread, so its offset stays.
Mp3Tags ReadMp3Tags(int fd);

// The LIST chunk of INFO subchunks for a WAV file; "" without fields.
std::string InfoChunk(const Mp3Tags& tags);
// The "ID3 " chunk for an AIFF file; "" without an ID3v2 tag.
std::string Id3Chunk(const Mp3Tags& tags);

}  // namespace zopra::adapter
