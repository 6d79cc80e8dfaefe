/*
 * Sorts given paths into an Opening and words the result for the status line. SortPaths makes each
 * path absolute, picks a panel from the file's name or the folder's contents, then adds the path
 * to that panel or records why it was left out. StatusOf only reads the finished Opening.
 */
#include "shell/Opening.h"

#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::shell {
namespace {

namespace files = platform::files;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

Panel PanelOfFolder(const std::string& folder) {
  const auto names = files::MatchingFiles(
      folder, std::string(files::kSourcePattern) + ";" + kMp3Pattern);
  // A folder that can't be listed falls back to the Encoder, as does one with no matching file.
  if (!names || names->empty()) return Panel::Encoder;
  for (const std::string_view name : *names) {
    if (!files::NameMatches(std::string(name), kMp3Pattern)) return Panel::Encoder;
  }
  return Panel::Decoder;
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The first path in full and how many more.
std::string Listed(const std::vector<std::string>& paths) {
  // The list must not be empty; StatusOf checks that before each call.
  std::string text = platform::text::Printable(paths.front());
  if (paths.size() > 1) text += " and " + std::to_string(paths.size() - 1) + " more";
  return text;
}

}  // namespace

Opening SortPaths(const std::vector<std::string>& paths, const std::string& workingFolder,
                  std::optional<Panel> folderPanel) {
  Opening opening;
  for (const std::string& given : paths) {
    if (given.empty()) continue;
    const std::string path =
        files::CleanPath(given.front() == '/' ? given : files::Join(workingFolder, given));
    Panel panel;
    std::string folder;
    std::string name;
    if (files::IsFolder(path)) {
      panel = folderPanel ? *folderPanel : PanelOfFolder(path);
      // The name stays empty for a folder, which later keeps it from being added as a selected
      // file.
      folder = path;
    } else if (!files::Exists(path)) {
      // The path is kept as given, not in its absolute form, so the status line shows what the
      // user passed.
      opening.missing.push_back(given);
      continue;
    } else {
      name = NameOf(path);
      if (files::NameMatches(name, files::kSourcePattern)) {
        panel = Panel::Encoder;
      } else if (files::NameMatches(name, kMp3Pattern)) {
        panel = Panel::Decoder;
      } else {
        opening.untaken.push_back(given);
        continue;
      }
      folder = files::Parent(path);
    }
    auto& taken = opening.panels[static_cast<int>(panel)];
    // The first path to reach a panel fixes its folder. Given /a/x.wav, /b/y.wav and /a/z.wav, the
    // Encoder gets folder /a with x.wav and z.wav, and otherFolders becomes 1.
    if (!taken) {
      taken = PanelOpening{folder, {}};
      if (!opening.first) opening.first = panel;
    } else if (taken->folder != folder) {
      ++opening.otherFolders;
      continue;
    }
    if (!name.empty()) taken->names.push_back(name);
  }
  return opening;
}

std::string StatusOf(const Opening& opening, int unlisted) {
  std::vector<std::string> parts;
  // The panel's name is put in front only when both panels opened something.
  const bool both = opening.panels[0] && opening.panels[1];
  for (const Panel panel : {Panel::Encoder, Panel::Decoder}) {
    const auto& taken = opening.panels[static_cast<int>(panel)];
    if (!taken) continue;
    std::string part = both ? (panel == Panel::Encoder ? "Encoder: " : "Decoder: ") : "";
    const std::string folder = platform::text::Printable(taken->folder);
    part += taken->names.empty()
                ? folder + " opened"
                : Counted(taken->names.size(), "file", "files") + " selected in " + folder;
    parts.push_back(part);
  }
  if (opening.otherFolders > 0) {
    parts.push_back(Counted(static_cast<std::size_t>(opening.otherFolders),
                            "path in another folder", "paths in other folders") +
                    " left out: a panel shows one folder");
  }
  if (unlisted > 0) {
    parts.push_back(Counted(static_cast<std::size_t>(unlisted), "file is", "files are") +
                    " not in the list");
  }
  if (!opening.missing.empty()) parts.push_back("Not found: " + Listed(opening.missing));
  if (!opening.untaken.empty()) {
    parts.push_back("Neither a sound file nor an MP3 file: " + Listed(opening.untaken));
  }
  std::string text;
  // Parts are joined by ". " with no closing stop; no parts give an empty string.
  for (const std::string& part : parts) text += (text.empty() ? "" : ". ") + part;
  return text;
}

}  // namespace zopra::shell
