#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "id3/ID3.h"
#include "id3/TagMode.h"

namespace {

namespace fs = std::filesystem;
using zopra::id3::ID3Tag;

const std::string kArgument =
    "\"/home/user/My Music/Some Artist - A Song.mp3\" " +
    zopra::id3::FieldBlock(zopra::id3::MakeTagString(
        {"A Song", "Some Artist", "An Album", "1998", "Rock", "A comment"}));

void BM_ParseTagArgument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zopra::id3::ParseTagArgument(kArgument));
}
BENCHMARK(BM_ParseTagArgument);

// A 4 MB file, so that a write that touched more than the block would show.
class TagFile : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    std::string pattern = (fs::temp_directory_path() / "zopra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    tag_ = *zopra::id3::ParseTagArgument(kArgument);
    tag_.Path = (dir_ / "song.mp3").string();
    std::ofstream(tag_.Path, std::ios::binary) << std::string(4 << 20, '\x55');
  }
  void TearDown(const benchmark::State&) override { fs::remove_all(dir_); }

 protected:
  fs::path dir_;
  ID3Tag tag_;
};

BENCHMARK_F(TagFile, WriteTagInPlace)(benchmark::State& state) {
  zopra::id3::WriteTag(tag_);  // from here on the block is replaced
  for (auto _ : state) {
    if (!zopra::id3::WriteTag(tag_)) state.SkipWithError("WriteTag failed");
  }
}

}  // namespace

BENCHMARK_MAIN();
