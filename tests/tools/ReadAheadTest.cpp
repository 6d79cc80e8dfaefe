// A source read ahead in a thread of its own gives what reading it directly
// gives, block for block, ending as it ends, and stops when told to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/ReadAhead.h"

namespace zopra::source {
namespace {

using zopra::testing::Quote;
using zopra::testing::TempFolder;

const Reading kBuilt{ZOPRA_BINARY_DIR "/tools/"};

void Sh(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

// What a source gave: its blocks' frames and samples, in order, and why it
// stopped.
struct Decoded {
  std::vector<int> frames;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::string problem;
};

std::unique_ptr<Source> OpenBuilt(const std::string& path) {
  std::string problem;
  std::unique_ptr<Source> source = Source::Open(path, "'x'", &problem, kBuilt);
  EXPECT_TRUE(source) << problem;
  return source;
}

void Add(const Block& block, Decoded* reading) {
  reading->frames.push_back(block.frames);
  reading->ints.insert(reading->ints.end(), block.ints.begin(), block.ints.end());
  reading->floats.insert(reading->floats.end(), block.floats.begin(), block.floats.end());
}

Decoded ReadDirectly(const std::string& path) {
  Decoded reading;
  std::unique_ptr<Source> source = OpenBuilt(path);
  Block block;
  while (source && source->Read(&block)) Add(block, &reading);
  if (source) reading.problem = source->Problem();
  return reading;
}

Decoded ReadAheadOf(const std::string& path, bool ahead) {
  Decoded reading;
  std::unique_ptr<Source> source = OpenBuilt(path);
  if (!source) return reading;
  ReadAhead blocks(*source, ahead);
  while (const Block* block = blocks.Next()) Add(*block, &reading);
  reading.problem = blocks.Problem();
  return reading;
}

struct AheadCase {
  const char* name;
  const char* make;  // makes OUT from the WAV file IN
  bool fails;        // whether reading it ends in a problem
};

class AheadTest : public ::testing::TestWithParam<AheadCase> {};

TEST_P(AheadTest, GivesTheBlocksAndTheEndOfReadingDirectly) {
  TempFolder folder;
  const std::string wav = folder / "in.wav", out = folder / GetParam().name;
  // Long enough for the ring to go round many times.
  Sh("sox -V1 -D -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 3 whitenoise vol 0.5");
  std::string make = GetParam().make;
  for (const auto& [key, value] : {std::pair{"IN", wav}, {"OUT", out}}) {
    for (size_t at; (at = make.find(key)) != std::string::npos;)
      make.replace(at, std::string(key).size(), Quote(value));
  }
  Sh(make);
  const Decoded direct = ReadDirectly(out);
  ASSERT_GT(direct.frames.size(), 8u);
  EXPECT_EQ(!direct.problem.empty(), GetParam().fails) << direct.problem;
  for (const bool ahead : {true, false}) {
    const Decoded got = ReadAheadOf(out, ahead);
    EXPECT_EQ(got.frames, direct.frames) << ahead;
    EXPECT_TRUE(got.ints == direct.ints) << ahead;
    EXPECT_TRUE(got.floats == direct.floats) << ahead;
    EXPECT_EQ(got.problem, direct.problem) << ahead;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AheadTest,
    ::testing::Values(AheadCase{"plain.wav", "cp IN OUT", false},
                      AheadCase{"float.wav", "sox -V1 IN -e floating-point -b 32 OUT", false},
                      AheadCase{"s16.flac", "flac -s -o OUT IN", false},
                      // A source that fails part way fails after the blocks before.
                      AheadCase{"corrupt.flac",
                                "flac -s -o OUT IN && printf 'garbage in it' | "
                                "dd of=OUT bs=1 seek=200000 conv=notrunc",
                                true}),
    [](const auto& info) {
      std::string name = info.param.name;
      name[name.find('.')] = '_';
      return name;
    });

TEST(ReadAhead, StopsAReaderThatWaitsForRoomAndGivesNothingAfter) {
  TempFolder folder;
  const std::string wav = folder / "in.wav";
  Sh("sox -V1 -D -n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 3 whitenoise vol 0.5");
  std::unique_ptr<Source> source = OpenBuilt(wav);
  ASSERT_TRUE(source);
  ReadAhead blocks(*source, true);
  ASSERT_NE(blocks.Next(), nullptr);
  blocks.Stop();
  EXPECT_EQ(blocks.Next(), nullptr);
  blocks.Stop();
}

}  // namespace
}  // namespace zopra::source
