// Tag text as every reader of sources tidies it, and the cover picture in a
// source's folder.
#include "tools/SourceTags.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <utility>
#include <vector>

#include "tools/Source.h"

namespace zopra::source {
namespace {

// Big enough for any front cover, small enough that a stray file of
// gigabytes is not read into an ID3v2 tag.
constexpr off_t kLargestCover = 16 * 1024 * 1024;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// How NAME ranks as a cover file: 0 for none, else lower is better.
int CoverRank(std::string_view name) {
  constexpr std::array<std::string_view, 3> stems = {"cover", "folder", "front"};
  constexpr std::array<std::string_view, 3> extensions = {".jpg", ".jpeg", ".png"};
  int rank = 1;
  for (const std::string_view stem : stems) {
    for (const std::string_view extension : extensions) {
      if (name.size() == stem.size() + extension.size() &&
          EqualNoCase(name.substr(0, stem.size()), stem) &&
          EqualNoCase(name.substr(stem.size()), extension)) {
        return rank;
      }
      ++rank;
    }
  }
  return 0;
}

// The picture in file NAME of the folder DIR: not a link, nothing that
// could hold the run up (a FIFO, a device), nor a file of absurd size.
bool ReadCoverFile(int dir, const char* name, std::string* mime, std::string* bytes) {
  const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
              info.st_size <= kLargestCover;
  if (read) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    bytes->resize(got);
    *mime = PictureKind(*bytes);
    read = !mime->empty();
  }
  close(fd);
  return read;
}

}  // namespace

std::string Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return std::string(text);
}

// The digits that TEXT starts with, leading blanks aside.
std::string Digits(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  size_t end = 0;
  while (end < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[end]))) ++end;
  return trimmed.substr(0, end);
}

// "n/N" or "n" into its number and, unless TOTAL is known already, total.
void SplitCount(const std::string& text, std::string* number, std::string* total) {
  *number = Digits(text);
  const size_t slash = text.find('/');
  if (total->empty() && slash != std::string::npos) *total = Digits(text.substr(slash + 1));
}

zopra::id3::CarriedTags NamedTags(const NamedValue& value) {
  zopra::id3::CarriedTags tags;
  tags.title = value({"title"});
  tags.artist = value({"artist"});
  tags.album = value({"album"});
  tags.date = value({"date", "year"});
  tags.genre = value({"genre"});
  tags.comment = value({"comment", "description"});
  tags.albumArtist = value({"album_artist", "albumartist", "album artist"});
  tags.composer = value({"composer"});
  tags.trackTotal = Digits(value({"tracktotal", "totaltracks"}));
  tags.discTotal = Digits(value({"disctotal", "totaldiscs"}));
  SplitCount(value({"track"}), &tags.track, &tags.trackTotal);
  SplitCount(value({"disc"}), &tags.disc, &tags.discTotal);
  return tags;
}

std::string PictureKind(const std::string& bytes) {
  if (bytes.starts_with("\xff\xd8\xff")) return "image/jpeg";
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  return {};
}

bool FolderCover(const std::string& path, std::string* mime, std::string* bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return false;
  // The best-ranked name first; another that cannot be read gives way to
  // the next.
  std::vector<std::pair<int, std::string>> found;
  while (const dirent* entry = readdir(listing)) {
    if (const int rank = CoverRank(entry->d_name)) found.emplace_back(rank, entry->d_name);
  }
  std::sort(found.begin(), found.end());
  bool read = false;
  for (const auto& [rank, name] : found) {
    if ((read = ReadCoverFile(dirfd(listing), name.c_str(), mime, bytes))) break;
  }
  closedir(listing);
  if (!read) bytes->clear();
  return read;
}

}  // namespace zopra::source
