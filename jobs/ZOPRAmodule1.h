#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

// Path and width helpers shared by the jobs and the dialogs. The separator is
// the platform's; the Windows flavour passes '\\'.
namespace zopra::jobs {

// The path up to and including its last separator; "" when it holds none.
std::string GetFolder(std::string_view path, char separator = platform::files::kSeparator);
// The part after the last separator, the final character not looked at (so
// "C:\MP3\" gives "MP3\"); the whole text when there is none.
std::string GetFilename(std::string_view path, char separator = platform::files::kSeparator);
// The form of an existing path that the scripts carry. Linux has no short
// names, so an existing path is its own form, whatever characters it holds
// (the script writers quote it); a path that does not exist gives "".
std::string GetShortPath(const std::string& path);
// The text cut or space-padded to exactly |width| characters.
std::string FixLength(std::string_view text, int width);

}  // namespace zopra::jobs
