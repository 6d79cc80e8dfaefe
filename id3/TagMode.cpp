#include "id3/TagMode.h"

#include <algorithm>
#include <string>

#include "platform/Files.h"
#include "platform/Host.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace zopra::id3 {

namespace text = platform::text;

std::optional<ID3Tag> ParseTagArgument(std::string_view argumentText) {
  // The command line's own parsing skips the blanks before the first argument.
  argumentText.remove_prefix(std::min(argumentText.find_first_not_of(" \t"), argumentText.size()));
  // A double quote byte is always a character of its own in UTF-8, so the
  // search can run over bytes once the first character is stepped over.
  const std::size_t first = text::Left(argumentText, 1).size();
  const std::size_t quote = argumentText.find('"', first);
  if (quote == std::string_view::npos || quote + 1 == argumentText.size()) return std::nullopt;

  // The one character after the closing quote is skipped, whatever it is.
  const std::string block = text::Mid(argumentText.substr(quote + 1), 1);
  const std::string genreText = text::Mid(block, 94, 3);
  const auto genre = text::ToInt16(text::Val(genreText));
  if (!genre) return std::nullopt;

  ID3Tag tag;
  tag.Path = std::string(argumentText.substr(first, quote - first));
  tag.Title = text::Mid(block, 0, 30);
  tag.Artist = text::Mid(block, 30, 30);
  tag.Album = text::Mid(block, 60, 30);
  tag.Year = text::Mid(block, 90, 4);
  tag.Genre = *genre;
  tag.GenreBlank = text::Trim(genreText).empty();
  tag.Comment = text::Right(block, 30);
  return tag;
}

TagVersion VersionOfEntry(std::int16_t entry) {
  if (entry == 0) return TagVersion::None;
  return entry == 3 ? TagVersion::V23 : TagVersion::V24;
}

TagOptions TagModeOptions(std::int16_t entry) {
  return TagOptions{VersionOfEntry(entry), platform::StartedByJob(), platform::JobTarget()};
}

int RunTagMode(const ID3Tag& tag, const TagOptions& options) {
  const std::string problem = WriteTagProblem(tag, options);
  if (problem.empty()) {
    // A rename that fails leaves the file for the job, which says why.
    if (!options.target.empty()) platform::files::RenameOver(tag.Path, options.target);
    return 0;
  }
  // The message stays one line whatever the path holds.
  std::string path = tag.Path;
  for (char& c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  platform::process::WriteStandardError("zopra: cannot tag '" + path + "': " + problem + "\n");
  return 1;
}

}  // namespace zopra::id3
