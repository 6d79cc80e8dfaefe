#pragma once
// FLAC files of one or two channels, read in process with libFLAC. Loading
// FFmpeg's libraries costs tens of milliseconds, which every track of a
// FLAC album would pay again; libFLAC is one small library. A FLAC file of
// more channels goes to the FFmpeg module, which mixes it down.
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/SourceDecoder.h"

namespace zopra::source {

class FlacDecoder : public Decoder {
 public:
  // Reads the metadata of the FLAC file on FD, which it then owns and
  // closes; QUOTED is the source as messages quote it. Once this has run,
  // problem says why the file cannot be read, or HandOver() that the module
  // is to read it.
  FlacDecoder(int fd, std::string quoted);
  ~FlacDecoder() override;
  FlacDecoder(const FlacDecoder&) = delete;
  FlacDecoder& operator=(const FlacDecoder&) = delete;

  bool HandOver() const { return handOver; }
  bool Read(Block* block) override;
  zopra::id3::CarriedTags Tags() const override;

  // libFLAC's callbacks.
  FLAC__StreamDecoderReadStatus Feed(FLAC__byte* buffer, size_t* bytes);
  FLAC__StreamDecoderWriteStatus Take(const FLAC__Frame* frame,
                                      const FLAC__int32* const channels[]);
  void Note(const FLAC__StreamMetadata* metadata);
  void Damaged(FLAC__StreamDecoderErrorStatus status);

 private:
  bool Fail(std::string text);
  bool CheckCount();

  int fd;
  std::string name;
  FLAC__StreamDecoder* decoder = nullptr;
  int bits = 0;
  bool handOver = false;
  bool ended = false;
  Block* filling = nullptr;
  std::int64_t decodedFrames = 0;
  // The Vorbis comments, by lower-case name, repeated names' values joined
  // with ';' as FFmpeg joins them.
  std::vector<std::pair<std::string, std::string>> comments;
  // The picture to carry: the first front cover, else the first picture.
  std::string cover;
  bool frontCover = false;
};

}  // namespace zopra::source
