#pragma once
// Tag text as every reader of sources tidies it.
#include <string>
#include <string_view>

namespace zopra::source {

// TEXT without the blanks around it.
std::string Trimmed(std::string_view text);
// The digits that TEXT starts with, leading blanks aside.
std::string Digits(std::string_view text);
// "n/N" or "n" into its number and, unless TOTAL is known already, total.
void SplitCount(const std::string& text, std::string* number, std::string* total);

}  // namespace zopra::source
