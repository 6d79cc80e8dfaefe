#pragma once
// Plain PCM sound in WAV and AIFF files, read by l3enc itself so that the
// commonest sources never load FFmpeg. It takes only what it reads exactly
// as the FFmpeg module would (mono or stereo integer or float samples, the
// sample kind the header names); anything else goes to the module.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/SourceDecoder.h"

namespace zopra::source {

// Where a tag chunk lies in the file.
struct TagChunk {
  std::string id;
  off_t at = 0;
  std::uint32_t size = 0;
};

// The layout of a plain PCM file, as its chunks give it.
struct PcmLayout {
  Format format;
  int bytesPerSample = 0;
  bool bigEndian = false;
  bool unsignedBytes = false;  // WAV's 8-bit samples
  off_t dataStart = 0;
  off_t dataEnd = 0;  // past the last byte of sound the file holds
  std::vector<TagChunk> tags;
};

// The layout of the file on FD (SIZE bytes, beginning HEAD) when it is plain
// PCM that this reader takes; false otherwise.
bool ReadPcmLayout(int fd, off_t size, std::string_view head, PcmLayout* layout);

// The tags and cover of a WAV (LIST/INFO, bext, id3) or AIFF (NAME, ANNO,
// ID3) file, as the FFmpeg module gives them.
zopra::id3::CarriedTags ReadPcmTags(int fd, const PcmLayout& layout);

class PcmDecoder : public Decoder {
 public:
  // Takes FD, which it closes; NAME is the source as messages quote it.
  PcmDecoder(int fd, PcmLayout layout, std::string name);
  ~PcmDecoder() override;
  bool Read(Block* block) override;
  zopra::id3::CarriedTags Tags() const override;

 private:
  void Convert(const unsigned char* bytes, int frames, Block* block) const;

  int fd;
  PcmLayout layout;
  std::string name;
  off_t at;
  std::vector<unsigned char> buffer;
};

}  // namespace zopra::source
