#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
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

// A 4 MB file, so that a write that touched more than the tags would show:
// plain bytes (the ID3v1 block alone), or audio behind a tag with room.
class TagFile : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State& state) override {
    std::string pattern = (fs::temp_directory_path() / "zopra-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    tag_ = *zopra::id3::ParseTagArgument(kArgument);
    tag_.Path = (dir_ / "song.mp3").string();
    const std::string start =
        state.range(0) == 0 ? "" : zopra::id3::v2::Render({}, 1200) + "\xFF\xFB\x90\x64";
    std::ofstream(tag_.Path, std::ios::binary) << start << std::string(4 << 20, '\x55');
  }
  void TearDown(const benchmark::State&) override { fs::remove_all(dir_); }

 protected:
  fs::path dir_;
  ID3Tag tag_;
};

// Range 0: the ID3v1 block alone; 1: both tags.
BENCHMARK_DEFINE_F(TagFile, WriteTagInPlace)(benchmark::State& state) {
  zopra::id3::WriteTag(tag_);  // from here on the block is replaced
  for (auto _ : state) {
    if (!zopra::id3::WriteTag(tag_)) state.SkipWithError("WriteTag failed");
  }
}
BENCHMARK_REGISTER_F(TagFile, WriteTagInPlace)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
