#pragma once
// The values of ID3v2 frames (in the layout ReadableFrames gives) as UTF-8: the
// strings of a frame joined by "; ", without trailing blanks; "" where the
// frames have none, or only compressed or encrypted ones.
#include <string>
#include <string_view>
#include <vector>

#include "id3/ID3v2.h"

namespace zopra::id3::v2 {

// The text of the first readable frame named ID.
std::string TextOf(const std::vector<Frame>& frames, std::string_view id);
// The text of the first comment without a description.
std::string CommentOf(const std::vector<Frame>& frames);
// The genre, a number (alone or in parentheses) as its name; text after
// "(N)" refines it and is kept instead.
std::string GenreOf(const std::vector<Frame>& frames);
// The value of the first user text frame (TXXX) whose description is
// DESCRIPTION, in any case.
std::string UserTextOf(const std::vector<Frame>& frames, std::string_view description);

}  // namespace zopra::id3::v2
