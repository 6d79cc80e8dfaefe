// WriteTag over any file contents: the input becomes the MP3 file, which is
// tagged and read back.
#include <cstdint>
#include <string>
#include <string_view>

#include "id3/ID3.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zopra::fuzz::Expect;

zopra::id3::ID3Tag Tag(const std::string& path) {
  return {path, "Fuzzed title", "An artist name well past thirty characters", "", "Comment",
          17,   "1999"};
}

// The five text fields and the genre byte of Tag(), spelt out by hand.
const std::string kFields = std::string("Fuzzed title") + std::string(18, ' ') +
                            "An artist name well past thirt" + std::string(30, ' ') + "1999" +
                            "Comment" + std::string(23, ' ') + '\x11';

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zopra::fuzz::Scratch file("tag.mp3");
  const std::string before(reinterpret_cast<const char*>(data), size);
  if (!zopra::testing::WriteBytes(file.Path(), before)) return 0;

  const bool written = zopra::id3::WriteTag(Tag(file.Path()));
  const std::string after = zopra::testing::ReadBytes(file.Path());
  if (size < 129) {
    Expect(!written, "a file of 128 bytes or less is not tagged");
    Expect(after == before, "a file of 128 bytes or less stays as it was");
    return 0;
  }
  Expect(written, "a file of 129 bytes or more is tagged");
  if (std::string_view(before).substr(size - 128, 3) == "TAG") {
    Expect(after.size() == size, "a block in place is replaced, not added to");
    Expect(after.compare(0, size - 125, before, 0, size - 125) == 0,
           "everything before the last 125 bytes stays");
    Expect(after.compare(size - 125, 125, kFields) == 0, "the last 125 bytes are the new fields");
  } else {
    Expect(after.size() == size + 128, "a new block adds 128 bytes");
    Expect(after.compare(0, size, before) == 0, "the file's own bytes stay");
    Expect(after.compare(size, 128, "TAG" + kFields) == 0, "the added block is the new tag");
  }
  return 0;
}
