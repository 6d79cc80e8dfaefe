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

constexpr const char* kRates[] = {"8000",  "16000",  "24000",  "32000",  "56000", "64000",
                                  "96000", "112000", "128000", "192000", "256000"};

struct Format {
  const char* extension;
  const char* option;
};
constexpr Format kFormats[] = {
    {"wav", "-wav"}, {"snd", "-snd"}, {"aiff", "-aif"}, {"aifc", "-aic"}};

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

Result Launch(const GroupSource& groups, std::size_t count, const std::string& folder,
              const ScriptNames& names, int loadMode, const char* title, platform::Host& host) {
  Rendering rendering = RenderSh(groups, {folder, files::Join(folder, names.lock)}, count);
  if (!rendering.refusal.empty()) return {Outcome::Refused, title, rendering.refusal};
  const std::string script = files::Join(folder, names.script);
  // Written beside and renamed into place: a script still running keeps
  // reading the old file.
  if (!files::ReplaceFile(script, rendering.script)) {
    return {Outcome::Failed, title,
            "The script\n" + script +
                "\ncould not be written. Check that the tool's folder "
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

// Starts |group| with its tool line, which the caller fills.
Line& BeginGroup(Group& group, const std::string& temporary, std::string target) {
  group.temporary = temporary;
  group.target = std::move(target);
  group.lines.clear();
  return group.lines.emplace_back(Line{Command::RunTool, {}});
}

// The old-target delete, for a name longer than 12 characters, and the rename.
void AddRename(Group& group, std::size_t nameLength, std::string name) {
  if (nameLength > 12) {
    group.lines.push_back(MakeLine(Command::DeleteOld, PathPiece(group.target)));
  }
  group.lines.push_back(MakeLine(Command::Rename, PathPiece(group.temporary),
                                 Piece{PieceKind::Name, std::move(name)}, PathPiece(group.target)));
}

// Builds one group per call: the per-job values once, the per-file ones as
// each file comes.
class EncodeBuilder {
 public:
  EncodeBuilder(const EncodeRequest& request, const ShortPathLookup& shortPath,
                const Flavour& flavour)
      : request_(&request),
        shortPath_(shortPath),
        tool_(text::Trim(GetFilename(request.encoderPath, flavour.separator))),
        temporary_(Ensured(shortPath(request.destination), flavour.separator) + "current.mp3"),
        destination_(Ensured(request.destination, flavour.separator)),
        folder_(Ensured(request.folder, flavour.separator)),
        program_(Ensured(request.homeDir, flavour.separator) + flavour.programName),
        rate_(request.ratePosition >= 0 && request.ratePosition < 11 ? kRates[request.ratePosition]
                                                                     : "") {}

  bool operator()(Group& group) {
    const auto& files = request_->files;
    while (next_ < files.size() && files[next_].name.empty()) ++next_;
    if (next_ == files.size()) return false;
    const SourceFile& file = files[next_++];
    const std::size_t length = text::Length(file.name);
    std::string source = shortPath_(folder_ + file.name);
    std::string name = BaseName(file.name, length) + "mp3";

    Line& tool = BeginGroup(group, temporary_, destination_ + name);
    tool.pieces.reserve(9);
    tool.pieces.push_back({PieceKind::Program, tool_});
    tool.pieces.push_back(PathPiece(source));
    tool.pieces.push_back(PathPiece(temporary_));
    tool.pieces.push_back(Word("-br"));
    tool.pieces.push_back(Word(rate_));
    if (request_->mono) tool.pieces.push_back(Word("-dm"));
    if (request_->hq) tool.pieces.push_back(Word("-hq"));
    if (request_->crc) tool.pieces.push_back(Word("-crc"));
    tool.pieces.push_back(Word(""));  // the line ends with a blank
    AddRename(group, length, std::move(name));
    if (!file.fieldBlock.empty()) {
      group.lines.push_back(MakeLine(Command::Tag, PathPiece(program_), PathPiece(group.target),
                                     Piece{PieceKind::Fields, file.fieldBlock}));
    }
    if (request_->autoDelete) {
      group.lines.push_back(MakeLine(Command::DeleteSource, PathPiece(std::move(source))));
    }
    return true;
  }

 private:
  const EncodeRequest* request_;
  ShortPathLookup shortPath_;
  std::string tool_, temporary_, destination_, folder_, program_, rate_;
  std::size_t next_ = 0;
};

class DecodeBuilder {
 public:
  DecodeBuilder(const DecodeRequest& request, const ShortPathLookup& shortPath,
                const Flavour& flavour)
      : request_(&request),
        shortPath_(shortPath),
        format_(request.formatPosition >= 0 && request.formatPosition < 4
                    ? kFormats[request.formatPosition]
                    : Format{"", ""}),
        tool_(text::Trim(GetFilename(request.decoderPath, flavour.separator))),
        temporary_(Ensured(shortPath(request.destination), flavour.separator) + "Current." +
                   format_.extension),
        destination_(Ensured(request.destination, flavour.separator)),
        folder_(Ensured(request.folder, flavour.separator)) {}

  bool operator()(Group& group) {
    const auto& files = request_->files;
    while (next_ < files.size() && files[next_].empty()) ++next_;
    if (next_ == files.size()) return false;
    const std::string& file = files[next_++];
    const std::size_t length = text::Length(file);
    std::string name = BaseName(file, length) + format_.extension;

    Line& tool = BeginGroup(group, temporary_, destination_ + name);
    tool.pieces.reserve(6);
    tool.pieces.push_back({PieceKind::Program, tool_});
    tool.pieces.push_back(PathPiece(shortPath_(folder_ + file)));
    tool.pieces.push_back(PathPiece(temporary_));
    tool.pieces.push_back(Word(format_.option));
    if (request_->resynch) tool.pieces.push_back(Word("-sa"));
    if (request_->ignore) tool.pieces.push_back(Word("-ign"));
    AddRename(group, length, std::move(name));
    return true;
  }

 private:
  const DecodeRequest* request_;
  ShortPathLookup shortPath_;
  Format format_;
  std::string tool_, temporary_, destination_, folder_;
  std::size_t next_ = 0;
};

std::vector<Group> Collect(const GroupSource& next) {
  std::vector<Group> groups;
  for (Group group; next(group);) groups.push_back(group);
  return groups;
}

}  // namespace

bool ToolAvailable(const std::string& path) {
  return !text::Trim(path).empty() && files::IsOrdinaryFile(path);
}

GroupSource EncodeGroups(const EncodeRequest& request, const ShortPathLookup& shortPath,
                         const Flavour& flavour) {
  return EncodeBuilder(request, shortPath, flavour);
}

GroupSource DecodeGroups(const DecodeRequest& request, const ShortPathLookup& shortPath,
                         const Flavour& flavour) {
  return DecodeBuilder(request, shortPath, flavour);
}

std::vector<Group> BuildEncode(const EncodeRequest& request, const ShortPathLookup& shortPath,
                               const Flavour& flavour) {
  return Collect(EncodeGroups(request, shortPath, flavour));
}

std::vector<Group> BuildDecode(const DecodeRequest& request, const ShortPathLookup& shortPath,
                               const Flavour& flavour) {
  return Collect(DecodeGroups(request, shortPath, flavour));
}

Result Encode(const EncodeRequest& request, platform::Host& host) {
  const bool any = std::any_of(request.files.begin(), request.files.end(),
                               [](const SourceFile& file) { return !file.name.empty(); });
  if (!any) {
    return {Outcome::NothingSelected, "By the way...", "Try selecting a file to encode, first."};
  }
  if (!ToolAvailable(request.encoderPath)) return {Outcome::ToolMissing, {}, {}};
  if (!DestinationUsable(request.destination)) return BadDestination(request.destination);
  return Launch(EncodeGroups(request, GetShortPath), request.files.size(),
                ToolFolder(request.encoderPath, host), {kEncodeScript, kEncodeLog, kEncodeLock},
                request.loadMode, "Encode", host);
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
  return Launch(DecodeGroups(request, GetShortPath), request.files.size(),
                ToolFolder(request.decoderPath, host), {kDecodeScript, kDecodeLog, kDecodeLock},
                request.loadMode, "Decode", host);
}

}  // namespace zopra::jobs
