// Lookup and Apply over any text. The input also gives the entry to write,
// a second entry to watch and the reader's buffer size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Profile.h"
#include "platform/Text.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

namespace profile = zopra::platform::profile;
namespace text = zopra::platform::text;
using zopra::fuzz::Expect;

bool Blank(char c) { return c == ' ' || c == '\t'; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// What a "key=value" line under a "[section]" head can carry so that reading
// gives it back exactly: no line break, a section name without ']' or blanks
// at its ends, a key without '=' or blanks at its ends that cannot pass for
// a head, and a value that fits the buffer. Blanks and quotes around the
// value are the writer's to keep.
bool Carried(const profile::Entry& entry) {
  if (!profile::Writable(entry)) return false;
  for (const std::string* part : {&entry.section, &entry.key}) {
    if (!part->empty() && (Blank(part->front()) || Blank(part->back()))) return false;
  }
  if (entry.section.find(']') != std::string::npos) return false;
  if (entry.key.find('=') != std::string::npos) return false;
  if (!entry.key.empty() && entry.key.front() == '[') return false;
  return text::Length(entry.value) <= 254;
}

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// |text| with each LF made |ending|.
std::string Styled(std::string_view text, std::string_view ending) {
  std::string styled;
  for (const char c : text) {
    if (c == '\n') {
      styled += ending;
    } else {
      styled += c;
    }
  }
  return styled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto buffer = input.ConsumeIntegralInRange<std::size_t>(0, 300);
  profile::Entry entry;
  entry.section = input.ConsumeRandomLengthString(40);
  entry.key = input.ConsumeRandomLengthString(40);
  entry.value = input.ConsumeRandomLengthString(300);
  const std::string otherSection = input.ConsumeRandomLengthString(40);
  const std::string otherKey = input.ConsumeRandomLengthString(40);
  static constexpr std::string_view kEndings[] = {"\n", "\r\n", "\r", "\n\r"};
  const std::string_view ending = kEndings[input.ConsumeIntegralInRange<std::size_t>(0, 3)];
  const std::string contents = input.ConsumeRemainingBytesAsString();

  if (const auto value = profile::Lookup(contents, entry.section, entry.key, buffer)) {
    Expect(buffer == 0 || text::Length(*value) < buffer, "a value fits its buffer");
  }
  const profile::Index index(contents);
  Expect(index.Lookup(entry.section, entry.key, buffer) ==
             profile::Lookup(contents, entry.section, entry.key, buffer),
         "the index reads what a single lookup reads");
  const auto otherBefore = profile::Lookup(contents, otherSection, otherKey);
  const std::string written = profile::Apply(contents, entry);
  Expect(!index.Holds(entry) || written == contents,
         "an entry the index says is held is not changed by writing it");
  if (!profile::Writable(entry)) {
    Expect(written == contents, "an entry holding a line break is never written");
    return 0;
  }

  if (!contents.starts_with(kMark)) {
    const std::string marked = std::string(kMark) + contents;
    Expect(profile::Lookup(marked, entry.section, entry.key, buffer) ==
               profile::Lookup(contents, entry.section, entry.key, buffer),
           "a byte-order mark is passed over");
    Expect(profile::Apply(marked, entry) == std::string(kMark) + written,
           "a byte-order mark is kept");
  }
  // The same text with only LF breaks, and with each made one of the others.
  std::string lf;
  for (const char c : contents) {
    if (c != '\r') lf += c;
  }
  if (lf.find('\n') != std::string::npos) {
    const std::string styled = Styled(lf, ending);
    Expect(profile::Lookup(styled, entry.section, entry.key, buffer) ==
               profile::Lookup(lf, entry.section, entry.key, buffer),
           "every line break reads as LF does");
    Expect(profile::Apply(styled, entry) == Styled(profile::Apply(lf, entry), ending),
           "writing keeps the file's own line break");
  }

  if (!Carried(entry)) return 0;

  Expect(profile::Lookup(written, entry.section, entry.key) == entry.value,
         "a written entry reads back as written");
  Expect(profile::Apply(written, entry) == written, "writing the same entry again changes nothing");
  Expect(profile::Index(written).Holds(entry), "the index sees a written entry as held");
  if (!SameName(otherSection, entry.section) || !SameName(otherKey, entry.key)) {
    Expect(profile::Lookup(written, otherSection, otherKey) == otherBefore,
           "writing one entry leaves every other entry as it was");
  }
  return 0;
}
