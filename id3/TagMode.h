#pragma once

#include <cstdint>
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

// The ID3v2 version a hand-written [Options] ID3v2=N asks for: none for 0,
// 2.3 for 3, 2.4 for any other value and for no entry.
TagVersion VersionOfEntry(std::int16_t entry);

// How tag mode writes: the entry's version, merging with the tags the MP3
// carries when a job started it (platform::StartedByJob).
TagOptions TagModeOptions(std::int16_t entry);

// Writes |tag| as tag mode does and gives the process's exit status: 0 when
// both tags are written, else 1 after one line on standard error,
// "zopra: cannot tag 'PATH': REASON".
int RunTagMode(const ID3Tag& tag, const TagOptions& options);

}  // namespace zopra::id3
