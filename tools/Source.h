#pragma once
// A sound file the encoder adapter reads: WAV, AIFF, FLAC, Ogg (Vorbis, Opus
// or FLAC), M4A (AAC or ALAC) or WavPack, and the tags and cover it carries.
// Plain WAV and AIFF sound is read in process; the rest is decoded by
// FFmpeg's libraries in a module loaded only then.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "id3/Carried.h"

namespace zopra::source {

// What a source holds, as its header and decoder say.
struct Format {
  std::string kind;  // "wav", "aiff", "flac", "ogg", "m4a" or "wv"
  int channels = 0;  // the source's; a block holds at most two
  int sampleRate = 0;
  bool floating = false;  // the decoder gives floats, not integers
  // Plain floating-point samples (a WAV or AIFF-C of them), which the lame
  // program scaled to their peak.
  bool floatPcm = false;
  std::int64_t frames = -1;  // sample frames the header declares, or -1
};

// Decoded sample frames of one or two channels, interleaved: integers with
// the source's bits at the top of 32, or floats of full scale 1.0.
struct Block {
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  bool floating = false;
  int frames = 0;
};

class Decoder;

// How a source is read.
struct Reading {
  // Where the FFmpeg module is; "" for the folder of the running program.
  std::string moduleFolder;
  // false hands plain WAV and AIFF sound to the module as well.
  bool ownReader = true;
};

class Source {
 public:
  // The source at PATH, or nullptr with *PROBLEM saying why (after NAME,
  // the source as messages quote it).
  static std::unique_ptr<Source> Open(const std::string& path, const std::string& name,
                                      std::string* problem, const Reading& how = {});
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const Format& format() const;
  // 1 or 2; a source of more channels is mixed down to stereo.
  int BlockChannels() const;
  // The next block; false at the end of the sound, or on an error, which
  // Problem() then gives.
  bool Read(Block* block);
  const std::string& Problem() const;

  // The tags and the cover the file itself carries.
  zopra::id3::CarriedTags Tags() const;

 private:
  explicit Source(std::unique_ptr<Decoder> decoder);
  std::unique_ptr<Decoder> decoder;
};

// The cover picture in the folder of the source at PATH: cover, folder or
// front, .jpg, .jpeg or .png in any case, a plain file (not a link) that
// holds such a picture. Sets MIME and BYTES; false when there is none.
bool FolderCover(const std::string& path, std::string* mime, std::string* bytes);

// What the bytes of a picture are: "image/jpeg", "image/png" or "".
std::string PictureKind(const std::string& bytes);

}  // namespace zopra::source
