#pragma once
// The MP3 that l3enc makes of a source with libmp3lame: the ID3v2 tag, the
// frames as the lame program would encode them with the same switches, the
// ID3v1 block, and lame's info frame in the first frame's place.
#include <string>

#include "tools/ReadAhead.h"

namespace zopra::encoder {

struct Settings {
  int mp3Rate = 44100;  // Hz, one of MPEG's
  int bitRate = 0;      // kbit/s; 0 leaves the choice to lame
  int vbrQuality = -1;  // 0 to 9 for VBR, -1 for a constant bit rate
  bool mono = false;
  bool highQuality = false;
  bool crc = false;
  // Floats are turned into integers times this, as the lame program read
  // floating-point WAV files (scaled to their peak); 0 hands them to lame
  // as floats.
  float floatScale = 0;
};

// The scale that the lame program gives floats whose largest magnitude is
// PEAK.
float PeakScale(double peak);

// The text lame puts in the encoder frame (TSSE) of its ID3v2 tags.
std::string EncoderText();

// Encodes the blocks of SOURCE into OUT, a new empty file, between TAG_V2
// and TAG_V1; the run fails, naming NAME and OUTPUT, on any error. Checks
// for ending signals between blocks.
void Encode(zopra::source::ReadAhead& source, const Settings& settings, int out,
            const std::string& tagV2, const std::string& tagV1, const std::string& name,
            const std::string& output);

}  // namespace zopra::encoder
