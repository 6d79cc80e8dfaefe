#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zopra::shell {

enum class Panel { Encoder = 0, Decoder = 1 };

// What the Decoder's file list shows.
inline constexpr const char* kMp3Pattern = "*.mp3";

// What one panel opens: a folder, and the files in it to select (none for
// a folder given as such).
struct PanelOpening {
  std::string folder;
  std::vector<std::string> names;
};

// Paths given to the program (its command line, a drop) sorted to the panels
// that list them. A panel shows one folder: the first one given to it.
struct Opening {
  std::optional<PanelOpening> panels[2];  // by Panel
  std::optional<Panel> first;             // the panel of the first path taken
  int otherFolders = 0;                   // paths left out: in another folder
  std::vector<std::string> missing;       // paths that are not there
  std::vector<std::string> untaken;       // files that neither panel lists
};

// Sources go to the Encoder, MP3 files to the Decoder. A folder goes to
// |folderPanel| when given (the panel it was dropped on), else to the
// Decoder when it holds MP3 files and no sources, else to the Encoder.
// A relative path is taken from |workingFolder|.
Opening SortPaths(const std::vector<std::string>& paths, const std::string& workingFolder,
                  std::optional<Panel> folderPanel = std::nullopt);

// What the status line says of an opening; |unlisted| files were taken but
// not found in their panel's list.
std::string StatusOf(const Opening& opening, int unlisted);

}  // namespace zopra::shell
