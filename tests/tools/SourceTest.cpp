// The sources l3enc reads, decoded as it decodes them and compared with what
// the reference decoders give, and the ways a damaged source fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/Source.h"

namespace zopra::source {
namespace {

using zopra::testing::Quote;
using zopra::testing::ReadBytes;
using zopra::testing::TempFolder;

// The module as the build folder holds it.
const Reading kBuilt{ZOPRA_BINARY_DIR "/tools/"};

// The parentheses run the command in a subshell, so the redirection silences every part of a list
// or pipeline and not just the last. A status other than 0 fails the test with the command as its
// message, but ASSERT leaves only this function, and the caller goes on.
void Sh(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// COMMAND with each KEY in it replaced by its TEXT.
std::string Filled(std::string command,
                   std::initializer_list<std::pair<const char*, std::string>> keys) {
  // Keys are filled in the order given, and each search begins at the front again. A text must
  // therefore not contain its own key, or the loop would not end, and a later key is replaced
  // inside the texts put in before it too.
  for (const auto& [key, text] : keys) {
    for (size_t at; (at = command.find(key)) != std::string::npos;)
      command.replace(at, std::strlen(key), text);
  }
  return command;
}

// A case's file name as a test's name takes it.
template <typename Info>
std::string CaseName(const Info& info) {
  // GoogleTest takes only letters, digits and underscores here, so "cut-index.m4a" becomes
  // "cut_index_m4a". Names within one suite must still differ after this, as a test's name may
  // occur only once. The cast is needed because isalnum is undefined for negative char values.
  std::string name = info.param.name;
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// The source at PATH decoded whole, as little-endian samples of BYTES bytes
// each; PROBLEM gets what stopped it.
std::string DecodeAll(const std::string& path, int bytes, std::string* problem) {
  std::unique_ptr<Source> source = Source::Open(path, "'x'", problem, kBuilt);
  // The problem Open reported is left in place; past this point it is replaced by what the source
  // itself says once its blocks run out.
  if (!source) return {};
  std::string pcm;
  Block block;
  while (source->Read(&block)) {
    for (const std::int32_t sample : block.ints) {
      // A sample fills the 32 bits from the top, so a narrower one is shifted down first. With 2
      // bytes, 0x12340000 shifts by 16 to 0x1234 and goes out as 34 12. Negative samples come out
      // right as well, since only the low bytes are kept. Floating blocks add nothing, as only
      // ints are read.
      const auto value = static_cast<std::uint32_t>(sample) >> (32 - 8 * bytes);
      for (int i = 0; i < bytes; ++i) pcm.push_back(static_cast<char>(value >> (8 * i)));
    }
  }
  *problem = source->Problem();
  return pcm;
}

// The name is also the name of the encoded file, and its extension tells ffmpeg which container to
// write. The bits set both the width of the noise and the bytes per sample that DecodeAll writes,
// so they must match what the reference command puts into RAW.
struct LosslessCase {
  const char* name;
  int bits;
  int channels;
  // Makes OUT from the WAV file IN; REFERENCE writes the raw samples of
  // OUT into RAW as another decoder gives them.
  const char* encode;
  const char* reference;
};

class LosslessTest : public ::testing::TestWithParam<LosslessCase> {};

// One WAV file is encoded once and the result decoded twice, by the reference command into RAW and
// by Source into memory. Comparing with RAW and not with the WAV file spares the test from parsing
// a header.
TEST_P(LosslessTest, DecodesEverySampleAsTheReferenceDecoderDoes) {
  const LosslessCase& c = GetParam();
  TempFolder folder;
  const std::string wav = folder / "in.wav", out = folder / c.name, raw = folder / "ref.raw";
  // Noise uses every bit of every sample.
  Sh("sox -V1 -D -n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) +
     " " + Quote(wav) + " synth 1.3 whitenoise vol 0.9");
  const auto fill = [&](const char* command) {
    return Filled(command, {{"IN", Quote(wav)}, {"OUT", Quote(out)}, {"RAW", Quote(raw)}});
  };
  Sh(fill(c.encode));
  Sh(fill(c.reference));
  std::string problem;
  const std::string pcm = DecodeAll(out, c.bits / 8, &problem);
  EXPECT_EQ(problem, "");
  const std::string want = ReadBytes(raw);
  // The sizes are compared first so that lost or surplus samples show as numbers. For s16.flac,
  // 1.3 seconds are 57330 frames of 4 bytes, 229320 in all. The contents go through EXPECT_TRUE,
  // since EXPECT_EQ would print both strings when they differ.
  ASSERT_EQ(pcm.size(), want.size());
  EXPECT_TRUE(pcm == want);
}

// A reference command must write signed little-endian samples without a header, the form DecodeAll
// gives. The flac program needs its raw options for that, while ffmpeg gets it from the s16le and
// s24le formats.
INSTANTIATE_TEST_SUITE_P(
    Sources, LosslessTest,
    ::testing::Values(
        LosslessCase{"s16.flac", 16, 2, "flac -s -o OUT IN",
                     "flac -s -d --force-raw-format --endian=little --sign=signed -o RAW OUT"},
        LosslessCase{"s24.flac", 24, 1, "flac -s -o OUT IN",
                     "flac -s -d --force-raw-format --endian=little --sign=signed -o RAW OUT"},
        LosslessCase{"s16.m4a", 16, 2, "ffmpeg -v error -i IN -c:a alac OUT",
                     "ffmpeg -v error -i OUT -f s16le RAW"},
        LosslessCase{"s24.m4a", 24, 2, "ffmpeg -v error -i IN -c:a alac OUT",
                     "ffmpeg -v error -i OUT -c:a pcm_s24le -f s24le RAW"}),
    [](const auto& info) { return CaseName(info); });

// The problem is a part of the expected message, not the whole of it. A step with nothing to do is
// the shell command "true", which succeeds and leaves the files alone.
struct DamageCase {
  const char* name;
  const char* make;    // from the WAV file IN, makes OUT
  const char* damage;  // a command that spoils OUT
  const char* problem;
};

class DamageTest : public ::testing::TestWithParam<DamageCase> {};

// DecodeAll reports a failure to open and a failure part way through the same string, so both
// kinds of case are checked alike. The samples decoded before the failure are dropped, so the
// width of 2 bytes has no bearing on the result.
TEST_P(DamageTest, FailsWithAReason) {
  const DamageCase& c = GetParam();
  TempFolder folder;
  const std::string wav = folder / "in.wav", out = folder / c.name;
  // Three seconds of this noise are 529200 bytes of samples, and noise hardly compresses. The FLAC
  // file thus reaches well past offset 200000, where cases below patch or cut it; a shorter or
  // quieter sound could end before that.
  Sh("sox -V1 -D -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 3 whitenoise vol 0.5");
  const auto fill = [&](const char* command) {
    return Filled(command, {{"IN", Quote(wav)}, {"OUT", Quote(out)}});
  };
  Sh(fill(c.make));
  Sh(fill(c.damage));
  std::string problem;
  DecodeAll(out, 2, &problem);
  EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
}

// With conv=notrunc, dd keeps what follows the patch, so corrupt.flac keeps its length and only
// its content is wrong. A FLAC file begins with a 4-byte marker, a 4-byte block header and 34
// bytes of stream information, so a cut at 30 bytes falls inside the last of these. The text case
// needs no make step because its damage command writes the file itself. The MP3 file is left
// whole: it is turned down for its kind.
INSTANTIATE_TEST_SUITE_P(
    Sources, DamageTest,
    ::testing::Values(
        // Bytes of the sound overwritten half way through.
        DamageCase{"corrupt.flac", "flac -s -o OUT IN",
                   "printf 'garbage in the middle of it' | dd of=OUT bs=1 seek=200000 conv=notrunc",
                   "'x' cannot be decoded"},
        DamageCase{"cut-metadata.flac", "flac -s -o OUT IN", "truncate -s 30 OUT",
                   "cannot read 'x' as a sound file (its FLAC metadata is cut short)"},
        // Cut in a frame: fewer frames than its stream information counts.
        DamageCase{"cut.flac", "flac -s -o OUT IN", "truncate -s 200000 OUT",
                   "'x' is cut short: it holds"},
        // The index at the start promises sound the file no longer has.
        DamageCase{"cut.m4a", "ffmpeg -v error -i IN -c:a aac -movflags +faststart OUT",
                   "truncate -s 20000 OUT", "'x' is cut short"},
        // With the index at the end, the cut takes it.
        DamageCase{"cut-index.m4a", "ffmpeg -v error -i IN -c:a alac OUT", "truncate -s 200000 OUT",
                   "cannot read 'x' as a sound file"},
        DamageCase{"text.wav", "true", "echo 'no sound here' >OUT",
                   "cannot read 'x' as a sound file"},
        DamageCase{"tone.mp3", "lame --quiet IN OUT", "true", "'x' is a 'mp3' file"}),
    [](const auto& info) { return CaseName(info); });

// The format goes on telling the file's own six channels, while the blocks hold two. Code that
// sizes a buffer for blocks must therefore go by BlockChannels and not by the format.
TEST(Source, MixesMoreChannelsDownToStereo) {
  TempFolder folder;
  const std::string wav = folder / "six.wav", flac = folder / "six.flac";
  Sh("sox -V1 -D -n -r 48000 -c 6 -b 16 " + Quote(wav) +
     " synth 0.5 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800 vol 0.3");
  Sh("flac -s -o " + Quote(flac) + " " + Quote(wav));
  std::string problem;
  std::unique_ptr<Source> source = Source::Open(flac, "'six'", &problem, kBuilt);
  ASSERT_TRUE(source) << problem;
  EXPECT_EQ(source->format().channels, 6);
  EXPECT_EQ(source->BlockChannels(), 2);
  Block block;
  int frames = 0;
  float loudest = 0;
  while (source->Read(&block)) {
    ASSERT_TRUE(block.floating);
    // The floats hold both channels, so their number is twice the frames; ASSERT stops at the
    // first block that breaks this.
    ASSERT_EQ(block.floats.size(), static_cast<size_t>(block.frames) * 2);
    for (const float sample : block.floats) loudest = std::max(loudest, std::abs(sample));
    frames += block.frames;
  }
  EXPECT_EQ(source->Problem(), "");
  // Half a second at 48000 frames a second. Mixing changes the channels but must not change the
  // number of frames.
  EXPECT_EQ(frames, 24000);
  // Silence of the right length would pass the checks above, so some sample has to be clearly
  // louder than nothing.
  EXPECT_GT(loudest, 0.1f);
}

}  // namespace
}  // namespace zopra::source

namespace zopra::source {
namespace {

// All a source gives: its format, every sample and its tags.
struct Decoded {
  Format format;
  // Each block goes to one of these two, by its floating flag, so a source that gives only whole
  // numbers leaves floats empty.
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  zopra::id3::CarriedTags tags;
  // Why the source could not be opened or why it stopped; empty when it was read to its end.
  std::string problem;
};

// The way of reading is a parameter so that one file can be read by two ways and the results
// compared. When the source cannot be opened, only the problem is set and the rest keeps its
// initial values.
Decoded DecodeWith(const std::string& path, const Reading& how) {
  Decoded decoded;
  std::unique_ptr<Source> source = Source::Open(path, "'x'", &decoded.problem, how);
  if (!source) return decoded;
  decoded.format = source->format();
  decoded.tags = source->Tags();
  Block block;
  while (source->Read(&block)) {
    if (block.floating) {
      decoded.floats.insert(decoded.floats.end(), block.floats.begin(), block.floats.end());
    } else {
      decoded.ints.insert(decoded.ints.end(), block.ints.begin(), block.ints.end());
    }
  }
  decoded.problem = source->Problem();
  return decoded;
}

// Unlike the cases above there is no IN: the command makes the file from nothing, and any files it
// needs on the way are named after OUT.
struct PlainCase {
  const char* name;
  const char* make;  // makes OUT
};

class PlainTest : public ::testing::TestWithParam<PlainCase> {};

// The readers in process (plain WAV and AIFF, FLAC) give what the FFmpeg
// module gives, and without the module: they are given a folder that has
// none.
TEST_P(PlainTest, ReadsWithoutTheModuleWhatTheModuleReads) {
  const PlainCase& c = GetParam();
  TempFolder folder;
  const std::string out = folder / c.name;
  // The path goes in with its quotes, and the shell joins a quoted part to what follows it, so
  // OUT.png is still one word. TAGS becomes the command that runs the tagging script, so its
  // arguments follow it directly.
  Sh(Filled(c.make, {{"OUT", Quote(out)},
                     {"TAGS", "/usr/bin/python3 " ZOPRA_SOURCE_DIR "/tests/tools/tag_chunks.py"}}));
  // With no module in the folder, a reader that quietly fell back on it would fail here and not
  // pass by comparing the module with itself. The slash is added because the folder is given with
  // one at its end, as in kBuilt.
  const Decoded own = DecodeWith(out, Reading{folder.Path() + "/", true});
  const Decoded module = DecodeWith(out, Reading{kBuilt.moduleFolder, false});
  // Both must succeed before anything is compared: two sources that failed to open would have
  // equal formats, samples and tags.
  ASSERT_EQ(own.problem, "");
  ASSERT_EQ(module.problem, "");
  EXPECT_EQ(own.format.kind, module.format.kind);
  EXPECT_EQ(own.format.channels, module.format.channels);
  EXPECT_EQ(own.format.sampleRate, module.format.sampleRate);
  EXPECT_EQ(own.format.floating, module.format.floating);
  EXPECT_EQ(own.format.floatPcm, module.format.floatPcm);
  EXPECT_EQ(own.format.frames, module.format.frames);
  // Two readings without a single sample would be equal as well, so at least one is required.
  EXPECT_FALSE(own.ints.empty() && own.floats.empty());
  // Samples must be equal to the last bit, floats included, with no tolerance. EXPECT_TRUE keeps a
  // failure from printing the vectors.
  EXPECT_TRUE(own.ints == module.ints);
  EXPECT_TRUE(own.floats == module.floats);
  // Puts the tags in one list so that a single comparison covers them and a failure prints them. A
  // field that is not listed here is not compared, so a new one in CarriedTags has to be added.
  // The cover is compared by its bytes.
  const auto fields = [](const zopra::id3::CarriedTags& t) {
    return std::vector<std::string>{t.title,       t.artist,   t.album,      t.date, t.genre,
                                    t.comment,     t.track,    t.trackTotal, t.disc, t.discTotal,
                                    t.albumArtist, t.composer, t.coverMime,  t.cover};
  };
  EXPECT_EQ(fields(own.tags), fields(module.tags));
}

// The cut WAV and AIFF files must read without a problem, unlike the cut FLAC file in DamageTest.
// In cut.wav a frame is two samples of 3 bytes, so the 0.4 seconds take 17640 x 6 = 105840 bytes,
// of which the file keeps 30044 with its header. In tagged.flac the artist comes twice, in
// different case, the track carries its total after a slash, and the disc has its total in a tag
// of its own.
INSTANTIATE_TEST_SUITE_P(
    Sources, PlainTest,
    ::testing::Values(
        PlainCase{"u8.wav", "sox -V1 -D -n -r 22050 -c 1 -b 8 -e unsigned OUT synth 0.4 sine 300"},
        PlainCase{"s16.wav", "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.4 whitenoise"},
        PlainCase{"s24.wav", "sox -V1 -D -n -r 48000 -c 2 -b 24 OUT synth 0.4 whitenoise"},
        PlainCase{"s32.wav", "sox -V1 -D -n -r 96000 -c 1 -b 32 OUT synth 0.4 whitenoise"},
        PlainCase{"f32.wav",
                  "sox -V1 -D -n -r 44100 -c 2 -e floating-point -b 32 OUT synth 0.4 "
                  "whitenoise vol 1.5"},
        PlainCase{"f64.wav",
                  "sox -V1 -D -n -r 44100 -c 1 -e floating-point -b 64 OUT synth 0.4 "
                  "whitenoise"},
        PlainCase{"extensible.wav",
                  "ffmpeg -v error -f lavfi -i "
                  "'sine=d=0.4' -ac 2 -c:a pcm_s24le OUT"},
        PlainCase{"s8.aiff", "sox -V1 -D -n -r 44100 -c 1 -b 8 OUT synth 0.4 whitenoise"},
        PlainCase{"s16.aiff", "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.4 whitenoise"},
        PlainCase{"s24.aifc", "sox -V1 -D -n -r 32000 -c 2 -b 24 -t aifc OUT synth 0.4 whitenoise"},
        PlainCase{"sowt.aifc",
                  "ffmpeg -v error -f lavfi -i 'sine=d=0.4' -c:a pcm_s16le -f aiff OUT"},
        PlainCase{"fl32.aifc",
                  "ffmpeg -v error -f lavfi -i 'sine=d=0.4' -c:a pcm_f32be -f aiff OUT"},
        PlainCase{"fl64.aifc",
                  "ffmpeg -v error -f lavfi -i 'sine=d=0.4' -c:a pcm_f64be -f aiff OUT"},
        // Cut short, with a data chunk that claims more.
        PlainCase{"cut.wav",
                  "sox -V1 -D -n -r 44100 -c 2 -b 24 OUT synth 0.4 whitenoise && "
                  "truncate -s $((44 + 6 * 5000)) OUT"},
        PlainCase{"cut.aiff",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.4 whitenoise && "
                  "truncate -s 30000 OUT"},
        PlainCase{"info.wav",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && TAGS info OUT"},
        PlainCase{"id3.wav",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && TAGS id3 OUT"},
        PlainCase{"both.wav",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && TAGS both OUT"},
        PlainCase{"id3.aiff",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && "
                  "TAGS aiff-id3 OUT"},
        PlainCase{"name.aiff",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && "
                  "TAGS aiff-name OUT"},
        PlainCase{"s16.flac", "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.4 whitenoise"},
        PlainCase{"s24.flac", "sox -V1 -D -n -r 96000 -c 1 -b 24 OUT synth 0.4 whitenoise"},
        PlainCase{"u8.flac", "sox -V1 -D -n -r 8000 -c 1 -b 8 OUT synth 0.4 whitenoise"},
        // Repeated names, counts with totals, and a back cover before the
        // front one.
        PlainCase{"tagged.flac",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && "
                  "convert -size 4x4 xc:red OUT.png && convert -size 4x4 xc:blue OUT.jpg && "
                  "metaflac --set-tag='TITLE=Tí tle ' --set-tag=ARTIST=A --set-tag=artist=B "
                  "--set-tag=Album=Al --set-tag=DATE=2026-12-25 --set-tag=GENRE=Jazz "
                  "--set-tag=COMMENT=c --set-tag=TRACKNUMBER=3/12 --set-tag=DISCNUMBER=2 "
                  "--set-tag=DISCTOTAL=3 --set-tag=ALBUMARTIST=AA --set-tag=COMPOSER=Co "
                  "--import-picture-from='4||||OUT.png' --import-picture-from='3||||OUT.jpg' "
                  "OUT"},
        PlainCase{"back-cover.flac",
                  "sox -V1 -D -n -r 44100 -c 2 -b 16 OUT synth 0.2 sine 1 && "
                  "convert -size 4x4 xc:red OUT.png && "
                  "metaflac --set-tag=TRACKNUMBER=7 --set-tag=TOTALTRACKS=9 "
                  "--import-picture-from='4||||OUT.png' OUT"}),
    [](const auto& info) { return CaseName(info); });

// An ID3v1 tag that a tagger appended after a FLAC file's last frame is no
// damage to its sound, which the FFmpeg module took it for.
TEST(Source, AFlacFileReadsWholeWithATagAfterItsLastFrame) {
  TempFolder folder;
  const std::string plain = folder / "plain.flac", tagged = folder / "tagged.flac";
  Sh("sox -V1 -D -n -r 44100 -c 2 -b 16 " + Quote(plain) + " synth 0.4 whitenoise");
  // The format pads the title with spaces to 125 characters, which with the 3 of "TAG" makes the
  // 128 bytes of an ID3v1 tag.
  Sh("cp " + Quote(plain) + " " + Quote(tagged) + " && printf 'TAG%-125s' Title >> " +
     Quote(tagged));
  const Decoded want = DecodeWith(plain, kBuilt);
  const Decoded got = DecodeWith(tagged, kBuilt);
  EXPECT_EQ(got.problem, "");
  // 0.4 seconds at 44100 are 17640 frames of two samples. The fixed number catches a loss that
  // shortened both readings alike, which comparing them with each other would not show.
  EXPECT_EQ(got.ints.size(), 17640u * 2);
  EXPECT_TRUE(got.ints == want.ints);
}

// Ogg is not among the formats read in process, so opening one has to look for the module, here in
// an empty folder. Open must give no source, and its message must hold both the name the caller
// passed and the full path where the module was sought, so that a user can tell what to put where.
TEST(Source, NamesTheModuleWhenASourceNeedsItAndItIsMissing) {
  TempFolder folder;
  const std::string ogg = folder / "in.ogg";
  Sh("sox -V1 -D -n -r 44100 -c 2 " + Quote(ogg) + " synth 0.2 sine 300");
  std::string problem;
  EXPECT_FALSE(Source::Open(ogg, "'in'", &problem, Reading{folder.Path() + "/", true}));
  EXPECT_NE(problem.find("'in' needs the FFmpeg module " + folder.Path() + "/l3enc-sources.so"),
            std::string::npos)
      << problem;
}

}  // namespace
}  // namespace zopra::source
