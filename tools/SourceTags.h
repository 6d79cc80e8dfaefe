#pragma once
// Tag text as every reader of sources tidies it.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "id3/Carried.h"

namespace zopra::source {

// TEXT without the blanks around it.
std::string Trimmed(std::string_view text);
// The digits that TEXT starts with, leading blanks aside.
std::string Digits(std::string_view text);
// "n/N" or "n" into its number and, unless TOTAL is known already, total.
void SplitCount(const std::string& text, std::string* number, std::string* total);

// The first value, trimmed and not blank, that a source's tags have under
// one of NAMES (lower case, as FFmpeg names them), or "".
using NamedValue = std::function<std::string(std::initializer_list<const char*> names)>;
// The fields of tags that are text under names, such as Vorbis comments;
// the cover is the reader's own.
zopra::id3::CarriedTags NamedTags(const NamedValue& value);

}  // namespace zopra::source
