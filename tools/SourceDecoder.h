#pragma once
// What reads a Source: l3enc's own reader of plain WAV and AIFF sound, or
// the FFmpeg module, which l3enc loads only for a source that needs it. The
// module is built with l3enc from the same tree; the version refuses one
// left behind by another build.
#include <string>

#include "id3/Carried.h"
#include "tools/Source.h"

namespace zopra::source {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // The next block; false at the end of the sound or on an error, which
  // sets problem.
  virtual bool Read(Block* block) = 0;
  virtual zopra::id3::CarriedTags Tags() const = 0;

  Format format;
  std::string problem;
};

// Raise on any change to Decoder, Format, Block, CarriedTags or the entry
// points below.
inline constexpr int kModuleVersion = 1;
inline constexpr const char* kModuleName = "l3enc-sources.so";

// The module's entry points, looked up by these names.
using ModuleVersionFunction = int (*)();
inline constexpr const char* kModuleVersionSymbol = "zopra_sources_version";
// The decoder of the file at PATH (NAME as messages quote it), or nullptr
// with *PROBLEM set.
using OpenDecoderFunction = Decoder* (*)(const std::string& path, const std::string& name,
                                         std::string* problem);
inline constexpr const char* kOpenDecoderSymbol = "zopra_sources_open";

}  // namespace zopra::source
