#include "jobs/Jobs.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "jobs/ShWriter.h"
#include "jobs/ZOPRAmodule1.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::jobs {
namespace {

namespace files = platform::files;
namespace text = platform::text;

constexpr const char* kRates[] = {"8000",  "16000", "24000",  "32000",  "56000", "64000",
                                  "96000", "112000", "128000", "192000", "256000"};

struct Format {
  const char* extension;
  const char* option;
};
constexpr Format kFormats[] = {{"wav", "-wav"}, {"snd", "-snd"}, {"aiff", "-aif"}, {"aifc", "-aic"}};

std::string Ensured(std::string path, char separator) {
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

// The name of |length| characters without its last three: "Song.wav" gives "Song.".
std::string BaseName(const std::string& name, std::size_t length) {
  return length <= 3 ? std::string() : text::Left(name, length - 3);
}

Piece Word(std::string text) { return {PieceKind::Word, std::move(text)}; }
Piece PathPiece(std::string text) { return {PieceKind::Path, std::move(text)}; }

// Moves the pieces in; a braced list would copy every string once more.
template <typename... Pieces>
Line MakeLine(Command command, Pieces&&... pieces) {
  Line line{command, {}};
  line.pieces.reserve(sizeof...(Pieces));
  (line.pieces.push_back(std::forward<Pieces>(pieces)), ...);
  return line;
}

bool ToolAvailable(const std::string& path) {
  return !text::Trim(path).empty() && files::IsOrdinaryFile(path);
}

// The tool's folder as a full path: the script runs there.
std::string ToolFolder(const std::string& toolPath, platform::Host& host) {
  std::string folder = GetFolder(toolPath);
  if (folder.empty() || folder.front() != '/') folder = files::Join(host.CurrentFolder(), folder);
  return files::TrimSeparator(folder);
}

// A destination that is missing would make the short destination "" and put
// the temporary output at the root; one that is relative would be read from
// the tool's folder, not from ours.
bool DestinationUsable(const std::string& destination) {
  return !destination.empty() && destination.front() == '/' && files::IsFolder(destination);
}

Result BadDestination(const std::string& destination) {
  if (destination.empty()) {
    return {Outcome::BadDestination, "Destination",
            "No destination folder has been chosen yet. Choose one with \"Browse...\"."};
  }
  return {Outcome::BadDestination, "Destination",
          "The destination folder\n" + destination +
              "\ndoes not exist. Choose another one with \"Browse...\"."};
}

struct ScriptNames {
  const char* script;
  const char* log;
  const char* lock;
};

Result Launch(const std::vector<Group>& groups, const std::string& folder,
              const ScriptNames& names, int loadMode, const char* title,
              platform::Host& host) {
  Rendering rendering = RenderSh(groups, {folder, files::Join(folder, names.lock)});
  if (!rendering.refusal.empty()) return {Outcome::Refused, title, rendering.refusal};
  const std::string script = files::Join(folder, names.script);
  // Written beside and renamed into place: a script still running keeps
  // reading the old file.
  if (!files::ReplaceFile(script, rendering.script)) {
    return {Outcome::Failed, title,
            "The script\n" + script + "\ncould not be written. Check that the tool's folder "
            "can be written to."};
  }
  platform::ScriptLaunch launch;
  launch.interpreter = "/bin/sh";
  launch.script = script;
  launch.workingDir = folder;
  launch.minimized = loadMode == 1;
  launch.logPath = files::Join(folder, names.log);
  if (!host.StartScript(launch)) {
    return {Outcome::Failed, title, "The script\n" + script + "\ncould not be started."};
  }
  return {Outcome::Started, {}, {}};
}

}  // namespace

std::vector<Group> BuildEncode(const EncodeRequest& request, const ShortPathLookup& shortPath,
                               const Flavour& flavour) {
  const char sep = flavour.separator;
  const std::string tool = text::Trim(GetFilename(request.encoderPath, sep));
  const std::string temporary = Ensured(shortPath(request.destination), sep) + "current.mp3";
  const std::string destination = Ensured(request.destination, sep);
  const std::string folder = Ensured(request.folder, sep);
  const std::string program = Ensured(request.homeDir, sep) + flavour.programName;
  const bool inRange = request.ratePosition >= 0 && request.ratePosition < 11;
  const std::string rate = inRange ? kRates[request.ratePosition] : "";

  std::vector<Group> groups;
  groups.reserve(request.files.size());
  for (const SourceFile& file : request.files) {
    if (file.name.empty()) continue;
    const std::size_t length = text::Length(file.name);
    std::string source = shortPath(folder + file.name);
    std::string name = BaseName(file.name, length) + "mp3";
    std::string target = destination + name;

    Group& group = groups.emplace_back(Group{temporary, target, {}});
    group.lines.reserve(5);
    Line& toolLine = group.lines.emplace_back(Line{Command::RunTool, {}});
    toolLine.pieces.reserve(9);
    toolLine.pieces.push_back({PieceKind::Program, tool});
    toolLine.pieces.push_back(PathPiece(source));
    toolLine.pieces.push_back(PathPiece(temporary));
    toolLine.pieces.push_back(Word("-br"));
    toolLine.pieces.push_back(Word(rate));
    if (request.mono) toolLine.pieces.push_back(Word("-dm"));
    if (request.hq) toolLine.pieces.push_back(Word("-hq"));
    if (request.crc) toolLine.pieces.push_back(Word("-crc"));
    toolLine.pieces.push_back(Word(""));  // the line ends with a blank
    if (length > 12) group.lines.push_back(MakeLine(Command::DeleteOld, PathPiece(target)));
    group.lines.push_back(MakeLine(Command::Rename, PathPiece(temporary),
                                   Piece{PieceKind::Name, std::move(name)}, PathPiece(target)));
    if (!file.fieldBlock.empty()) {
      group.lines.push_back(MakeLine(Command::Tag, PathPiece(program), PathPiece(target),
                                     Piece{PieceKind::Fields, file.fieldBlock}));
    }
    if (request.autoDelete) {
      group.lines.push_back(MakeLine(Command::DeleteSource, PathPiece(std::move(source))));
    }
  }
  return groups;
}

std::vector<Group> BuildDecode(const DecodeRequest& request, const ShortPathLookup& shortPath,
                               const Flavour& flavour) {
  const char sep = flavour.separator;
  const bool inRange = request.formatPosition >= 0 && request.formatPosition < 4;
  const Format format = inRange ? kFormats[request.formatPosition] : Format{"", ""};
  const std::string tool = text::Trim(GetFilename(request.decoderPath, sep));
  const std::string temporary =
      Ensured(shortPath(request.destination), sep) + "Current." + format.extension;
  const std::string destination = Ensured(request.destination, sep);
  const std::string folder = Ensured(request.folder, sep);

  std::vector<Group> groups;
  groups.reserve(request.files.size());
  for (const std::string& file : request.files) {
    if (file.empty()) continue;
    const std::size_t length = text::Length(file);
    std::string name = BaseName(file, length) + format.extension;
    std::string target = destination + name;

    Group& group = groups.emplace_back(Group{temporary, target, {}});
    group.lines.reserve(3);
    Line& toolLine = group.lines.emplace_back(Line{Command::RunTool, {}});
    toolLine.pieces.reserve(6);
    toolLine.pieces.push_back({PieceKind::Program, tool});
    toolLine.pieces.push_back(PathPiece(shortPath(folder + file)));
    toolLine.pieces.push_back(PathPiece(temporary));
    toolLine.pieces.push_back(Word(format.option));
    if (request.resynch) toolLine.pieces.push_back(Word("-sa"));
    if (request.ignore) toolLine.pieces.push_back(Word("-ign"));
    if (length > 12) group.lines.push_back(MakeLine(Command::DeleteOld, PathPiece(target)));
    group.lines.push_back(MakeLine(Command::Rename, PathPiece(temporary),
                                   Piece{PieceKind::Name, std::move(name)},
                                   PathPiece(std::move(target))));
  }
  return groups;
}

Result Encode(const EncodeRequest& request, platform::Host& host) {
  const bool any = std::any_of(request.files.begin(), request.files.end(),
                               [](const SourceFile& file) { return !file.name.empty(); });
  if (!any) {
    return {Outcome::NothingSelected, "By the way...", "Try selecting a file to encode, first."};
  }
  if (!ToolAvailable(request.encoderPath)) return {Outcome::ToolMissing, {}, {}};
  if (!DestinationUsable(request.destination)) return BadDestination(request.destination);
  const auto groups = BuildEncode(request, GetShortPath);
  return Launch(groups, ToolFolder(request.encoderPath, host),
                {kEncodeScript, kEncodeLog, kEncodeLock}, request.loadMode, "Encode", host);
}

Result Decode(const DecodeRequest& request, platform::Host& host) {
  const bool any = std::any_of(request.files.begin(), request.files.end(),
                               [](const std::string& file) { return !file.empty(); });
  if (!any) {
    return {Outcome::NothingSelected, "One more thing...",
            "You need to select a file before you can decode."};
  }
  if (!ToolAvailable(request.decoderPath)) return {Outcome::ToolMissing, {}, {}};
  if (!DestinationUsable(request.destination)) return BadDestination(request.destination);
  const auto groups = BuildDecode(request, GetShortPath);
  return Launch(groups, ToolFolder(request.decoderPath, host),
                {kDecodeScript, kDecodeLog, kDecodeLock}, request.loadMode, "Decode", host);
}

}  // namespace zopra::jobs
