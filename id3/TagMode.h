#pragma once

#include <optional>
#include <string_view>

#include "id3/ID3.h"

namespace zopra::id3 {

// Takes apart the argument text of tag mode: a double quote, the MP3's path,
// a double quote, one character (a space) and the 127-character field block.
// Blanks before it are skipped; the first character after them is taken to
// be the opening quote, and the path ends at the next double quote. The
// comment is the block's last 30 characters, whatever its length. nullopt
// when no closing quote follows, when it is the last character, or when the
// genre number does not fit 16 bits.
std::optional<ID3Tag> ParseTagArgument(std::string_view argumentText);

// Writes |tag| as tag mode does and gives the process's exit status: 0 when
// both tags are written, else 1 after one line on standard error,
// "zopra: cannot tag 'PATH': REASON".
int RunTagMode(const ID3Tag& tag, bool id3v2);

}  // namespace zopra::id3
