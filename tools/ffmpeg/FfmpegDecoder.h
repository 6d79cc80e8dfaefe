#pragma once
// A source read with FFmpeg's libraries: any kind l3enc encodes. The file is
// read through a descriptor opened here, never by a name FFmpeg would take
// for a protocol.
#include <string>

#include "tools/SourceDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace zopra::source {

struct Container;

class FfmpegDecoder : public Decoder {
 public:
  ~FfmpegDecoder() override;
  bool Open(const std::string& path, const std::string& quoted);
  bool Read(Block* block) override;
  zopra::id3::CarriedTags Tags() const override;

 private:
  // Sets the problem, after the source's name; gives false.
  bool Fail(std::string text);
  // Sets the problem that the source cannot be read as a sound file, for
  // REASON; gives false.
  bool Unreadable(const std::string& reason);
  bool OpenFile(const std::string& path, std::string* head);
  bool OpenContainer(const Container& container);
  bool OpenCodec();
  void Describe(const Container& container);
  bool FeedPacket();
  bool Convert(Block* block);
  bool MixDown(Block* block);
  bool CheckCount();

  std::string name;
  int fd = -1;
  AVFormatContext* demuxer = nullptr;
  AVStream* stream = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwrContext* resampler = nullptr;
  bool drained = false;
  bool indexed = false;
  bool exactCount = false;
  std::int64_t decodedFrames = 0;
};

}  // namespace zopra::source
