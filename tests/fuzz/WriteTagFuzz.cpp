// WriteTag over any file contents: the input becomes the MP3 file, which is
// tagged and read back. Inputs that begin with an ID3v2 header or an MPEG
// frame run the ID3v2 reader, the in-place write or the rewrite.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3.h"
#include "id3/ID3v2.h"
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
  namespace v2 = zopra::id3::v2;
  static const zopra::fuzz::Scratch file("tag.mp3");
  const std::string before(reinterpret_cast<const char*>(data), size);
  if (!zopra::testing::WriteBytes(file.Path(), before)) return 0;

  const zopra::id3::ID3Tag tag = Tag(file.Path());
  const bool written = zopra::id3::WriteTag(tag);
  const std::string after = zopra::testing::ReadBytes(file.Path());
  if (size < 129) {
    Expect(!written, "a file of 128 bytes or less is not tagged");
    Expect(after == before, "a file of 128 bytes or less stays as it was");
    return 0;
  }
  Expect(written, "a file of 129 bytes or more is tagged");
  Expect(after.size() >= 128 && after.compare(after.size() - 125, 125, kFields) == 0,
         "the file ends with the new fields");
  const bool replaced = std::string_view(before).substr(size - 128, 3) == "TAG";
  Expect(after.compare(after.size() - 128, 3, "TAG") == 0, "the block begins with TAG");
  // Everything but the ID3v1 block, before and after.
  const std::string_view body(before.data(), replaced ? size - 128 : size);
  const std::string_view bodyAfter(after.data(), after.size() - 128);

  const auto oldLength = v2::TagLength(before);
  std::optional<v2::OldTag> old;
  if (oldLength && *oldLength <= body.size()) old = v2::ReadTag(before.substr(0, *oldLength));
  if (!old && (oldLength || !v2::StartsWithAudioFrame(before))) {
    Expect(bodyAfter == body, "a start that is neither a tag carried over nor audio stays");
    return 0;
  }
  // Bytes the header claims past the tag read are not the tag's.
  const std::size_t from = old ? old->length : 0;
  const auto newLength = v2::TagLength(after);
  Expect(newLength.has_value() && *newLength <= bodyAfter.size(), "the file begins with a tag");
  // A 2.3 tag stays 2.3; anything else becomes 2.4.
  const auto version =
      old && old->version == 3 ? zopra::id3::TagVersion::V23 : zopra::id3::TagVersion::V24;
  Expect(after[3] == (old && old->version == 3 ? 3 : 4), "a 2.3 tag stays 2.3, others are 2.4");
  const auto read = v2::ReadTag(after.substr(0, *newLength));
  Expect(read.has_value(), "the new tag reads back");
  const auto frames = std::optional(read->frames);
  Expect(frames == v2::Replace(v2::OwnFrames(tag, version),
                               old ? old->frames : std::vector<v2::Frame>{}, version),
         "the tag holds the new fields and every frame kept from the old one");
  Expect(bodyAfter.substr(*newLength) == body.substr(from), "the audio bytes stay");
  Expect(*newLength == from || v2::RenderedLength(*frames) > from,
         "the tag is written in place when it fits there");
  const auto again = v2::ReadTag(v2::Render(*frames, v2::RenderedLength(*frames), version));
  Expect(again && again->frames == *frames, "the frames read back as they were written");
  return 0;
}
