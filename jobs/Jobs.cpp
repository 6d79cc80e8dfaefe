/*
 * Turns an encode or decode request into the command lines of a job, one FileConversion per named
 * file, and has the job started. Encode() and Decode() turn down an empty selection;
 * CheckAndStart() then checks the tool and the destination, builds the conversions, lets Plan()
 * mark clashing targets and set the order, and calls StartJob(). Both builders work out the job's
 * common values in their constructor and fill one conversion per call until the files run out. A
 * failed check comes back as a Result with the text for the user, before anything is built.
 */
#include "jobs/Jobs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string_view>
#include <utility>

#include "jobs/JobStart.h"
#include "jobs/ZOPRAmodule1.h"
#include "platform/Files.h"
#include "platform/Text.h"

namespace zopra::jobs {
namespace {

namespace files = platform::files;
namespace text = platform::text;

// |extension| ends the names of the temporary and the target, |option| is the word passed to the
// tool; the two can differ, as aiff and -aif do.
struct Format {
  const char* extension;
  const char* option;
};
// The request's format position is an index into this table, so the order of the rows matters.
// DecodeBuilder tests it against a written-out 4, which has to follow the number of rows.
constexpr Format kFormats[] = {
    {"wav", "-wav"}, {"snd", "-snd"}, {"aiff", "-aif"}, {"aifc", "-aic"}};

// "/a" and "/a/" both give "/a/"; an empty path becomes the separator alone.
std::string Ensured(std::string path, char separator) {
  if (path.empty() || path.back() != separator) path += separator;
  return path;
}

// The name of |length| characters without what follows its last dot:
// "Song.wav" gives "Song.", "Song.flac" gives "Song." too. A name without a
// dot loses its last three characters.
std::string BaseName(const std::string& name, std::size_t length) {
  // The dot is kept, so callers append the bare extension: "Song." and "mp3".
  const auto dot = name.rfind('.');
  if (dot != std::string::npos) return name.substr(0, dot + 1);
  return length <= 3 ? std::string() : text::Left(name, length - 3);
}

Piece Word(std::string text) { return {PieceKind::Word, std::move(text)}; }
Piece PathPiece(std::string text) { return {PieceKind::Path, std::move(text)}; }

// Moves the pieces in; a braced list would copy every string once more.
template <typename... Pieces>
Line MakeLine(Command command, Pieces&&... pieces) {
  // The fold below adds the pieces in argument order, which is thus their order in the line.
  Line line{command, {}};
  line.pieces.reserve(sizeof...(Pieces));
  (line.pieces.push_back(std::forward<Pieces>(pieces)), ...);
  return line;
}

// The command names the tool without its folder; ToolFolder() gives that to the job separately.
std::string ToolName(const std::string& toolPath, const Flavour& flavour) {
  std::string name = GetFilename(toolPath, flavour.separator);
  return flavour.trimsToolName ? text::Trim(name) : name;
}

// The tool's folder as a full path: the script runs there.
std::string ToolFolder(const std::string& toolPath, platform::Host& host) {
  std::string folder = GetFolder(toolPath);
  // The empty test comes first because front() needs a character. A relative folder is taken from
  // the host's current one.
  if (folder.empty() || folder.front() != '/') folder = files::Join(host.CurrentFolder(), folder);
  return files::TrimSeparator(folder);
}

// A destination that is missing would make the short destination "" and put
// the temporary output at the root; one that is relative would be read from
// the tool's folder, not from ours.
bool DestinationUsable(const std::string& destination) {
  return !destination.empty() && destination.front() == '/' && files::IsFolder(destination);
}

// A job into a folder it cannot write would fail every file, after the work.
Result UnwritableDestination(const std::string& destination) {
  return {Outcome::BadDestination,
          "Destination",
          "Zopra cannot write into the destination folder\n" + text::Printable(destination) +
              "\nChoose another one with \"Browse...\".",
          {}};
}

// The tool named, its path, what is wrong with it and the way out.
Result ToolMissing(const JobType& type, const std::string& path, const std::string& problem) {
  std::string tool = type.tool;
  // Raises the first letter by arithmetic, "encoder" to "Encoder", so |type.tool| must start with
  // a lower-case ASCII letter.
  tool.front() = static_cast<char>(tool.front() - 'a' + 'A');
  // |problem| is a phrase from ToolProblem() that completes the sentence after the path, such as
  // "is a folder, not a program". With a blank path it is not used.
  std::string text = text::Trim(path).empty()
                         ? "No " + std::string(type.tool) + " has been chosen yet."
                         : "The " + std::string(type.tool) + " defined to be at\n" +
                               text::Printable(path) + "\n" + problem + ".";
  return {Outcome::ToolMissing, tool + " missing",
          text + "\n\nChoose the " + type.tool + " in Setup.", {}};
}

Result BadDestination(const std::string& destination) {
  if (destination.empty()) {
    return {Outcome::BadDestination,
            "Destination",
            "No destination folder has been chosen yet. Choose one with \"Browse...\".",
            {}};
  }
  return {Outcome::BadDestination,
          "Destination",
          "The destination folder\n" + destination +
              "\ndoes not exist. Choose another one with \"Browse...\".",
          {}};
}

// Starts |conversion| with its tool line, which the caller fills.
Line& BeginGroup(FileConversion& conversion, std::size_t index, std::string source,
                 std::uint64_t size, const std::string& temporary, const std::string& destination,
                 const std::string& name) {
  conversion.index = index;
  conversion.source = std::move(source);
  conversion.size = size;
  conversion.temporary = temporary;
  conversion.target = destination + name;
  conversion.targetName = name;
  // Collect() passes the same object in for one file after another, so what the last file left
  // here must go.
  conversion.failure.clear();
  conversion.lines.clear();
  // The reference points into |lines|: the tool line has to be filled before another line is
  // added, as that may move it.
  return conversion.lines.emplace_back(Line{Command::RunTool, {}});
}

// The old-target delete, for a name longer than 12 characters, and the rename.
void AddRename(FileConversion& conversion, std::size_t nameLength) {
  // |nameLength| counts the characters of the source's name, not of the target's. The delete must
  // stand ahead of the rename, or it would remove the new result, which has the same path by then.
  if (nameLength > 12) {
    conversion.lines.push_back(MakeLine(Command::DeleteOld, PathPiece(conversion.target)));
  }
  conversion.lines.push_back(
      MakeLine(Command::Rename, Piece{PieceKind::Temporary, conversion.temporary},
               Piece{PieceKind::Name, conversion.targetName}, PathPiece(conversion.target)));
}

// Builds one conversion per call: the per-job values once, the per-file ones as
// each file comes.
class EncodeBuilder {
 public:
  // |request| is kept by pointer and must outlive the builder. The temporary's path is made from
  // the looked-up form of the destination, the target's from the destination as requested. A rate
  // position outside kEncodeRates leaves -br with an empty value.
  EncodeBuilder(const EncodeRequest& request, const PathLookup& look, const Flavour& flavour)
      : request_(&request),
        look_(look),
        tool_(ToolName(request.encoderPath, flavour)),
        temporary_(Ensured(look(request.destination).form, flavour.separator) + "current.mp3"),
        destination_(Ensured(request.destination, flavour.separator)),
        folder_(Ensured(request.folder, flavour.separator)),
        program_(Ensured(request.homeDir, flavour.separator) + flavour.programName),
        rate_(request.ratePosition >= 0 &&
                      request.ratePosition < static_cast<int>(std::size(kEncodeRates))
                  ? kEncodeRates[request.ratePosition]
                  : EncodeRate{"", "-br", ""}) {}

  // Fills |conversion| with the next named file, or returns false and leaves it untouched when
  // there is none. Blank names are passed over.
  bool operator()(FileConversion& conversion) {
    const auto& files = request_->files;
    while (next_ < files.size() && files[next_].name.empty()) ++next_;
    if (next_ == files.size()) return false;
    const SourceFile& file = files[next_++];
    const std::size_t length = text::Length(file.name);
    std::string path = folder_ + file.name;
    // Has to come before |path| is moved into the conversion.
    PathLook source = look_(path);

    // |next_| has already moved on, so it is the file's place counted from 1. Skipped names count
    // too: with a blank name first and a.wav second, a.wav gets 2.
    Line& tool = BeginGroup(conversion, next_, std::move(path), source.size, temporary_,
                            destination_, BaseName(file.name, length) + "mp3");
    // Room for the longest line: five fixed pieces, three switches and the closing blank.
    tool.pieces.reserve(9);
    tool.pieces.push_back({PieceKind::Program, tool_});
    // Copied, not moved, because the line that deletes the source may need the form again.
    tool.pieces.push_back(PathPiece(source.form));
    tool.pieces.push_back({PieceKind::Temporary, temporary_});
    tool.pieces.push_back(Word(rate_.option));
    tool.pieces.push_back(Word(rate_.value));
    if (request_->mono) tool.pieces.push_back(Word("-dm"));
    if (request_->hq) tool.pieces.push_back(Word("-hq"));
    if (request_->crc) tool.pieces.push_back(Word("-crc"));
    tool.pieces.push_back(Word(""));  // the line ends with a blank
    AddRename(conversion, length);
    // Tagging works on the target's path, so its line has to follow the rename that creates it.
    if (!file.fieldBlock.empty()) {
      conversion.lines.push_back(MakeLine(Command::Tag, PathPiece(program_),
                                          PathPiece(conversion.target),
                                          Piece{PieceKind::Fields, file.fieldBlock}));
    }
    // Last in the group, as the tool line still reads the source.
    if (request_->autoDelete) {
      conversion.lines.push_back(
          MakeLine(Command::DeleteSource, PathPiece(std::move(source.form))));
    }
    return true;
  }

 private:
  const EncodeRequest* request_;
  PathLookup look_;
  std::string tool_, temporary_, destination_, folder_, program_;
  EncodeRate rate_;
  std::size_t next_ = 0;
};

// Follows the same steps as EncodeBuilder, with the extension and option taken from the chosen
// format. It adds no tag line and leaves the source in place.
class DecodeBuilder {
 public:
  // |format_| must stay declared ahead of |temporary_|: members are initialised in the order of
  // their declaration, and the temporary's name takes its extension from there. A position outside
  // the table leaves extension and option empty.
  DecodeBuilder(const DecodeRequest& request, const PathLookup& look, const Flavour& flavour)
      : request_(&request),
        look_(look),
        format_(request.formatPosition >= 0 && request.formatPosition < 4
                    ? kFormats[request.formatPosition]
                    : Format{"", ""}),
        tool_(ToolName(request.decoderPath, flavour)),
        temporary_(Ensured(look(request.destination).form, flavour.separator) + "Current." +
                   format_.extension),
        destination_(Ensured(request.destination, flavour.separator)),
        folder_(Ensured(request.folder, flavour.separator)) {}

  bool operator()(FileConversion& conversion) {
    const auto& files = request_->files;
    while (next_ < files.size() && files[next_].empty()) ++next_;
    if (next_ == files.size()) return false;
    const std::string& file = files[next_++];
    const std::size_t length = text::Length(file);
    std::string path = folder_ + file;
    PathLook source = look_(path);

    Line& tool = BeginGroup(conversion, next_, std::move(path), source.size, temporary_,
                            destination_, BaseName(file, length) + format_.extension);
    // Four fixed pieces and two switches.
    tool.pieces.reserve(6);
    tool.pieces.push_back({PieceKind::Program, tool_});
    tool.pieces.push_back(PathPiece(std::move(source.form)));
    tool.pieces.push_back({PieceKind::Temporary, temporary_});
    tool.pieces.push_back(Word(format_.option));
    if (request_->resynch) tool.pieces.push_back(Word("-sa"));
    if (request_->ignore) tool.pieces.push_back(Word("-ign"));
    AddRename(conversion, length);
    return true;
  }

 private:
  const DecodeRequest* request_;
  PathLookup look_;
  Format format_;
  std::string tool_, temporary_, destination_, folder_;
  std::size_t next_ = 0;
};

// |shortPath| is captured by copy, so the lookup stays usable after the argument is gone. The
// sizes come out as 0, so Plan() would find nothing to sort by.
PathLookup FormOnly(const ShortPathLookup& shortPath) {
  return [shortPath](const std::string& path) { return PathLook{shortPath(path), 0}; };
}

// Every conversion |builder| gives, one after another.
template <typename Builder>
std::vector<FileConversion> Collect(Builder builder) {
  std::vector<FileConversion> conversions;
  // The conversion is copied into the list because the same object serves the next file.
  for (FileConversion conversion; builder(conversion);) conversions.push_back(conversion);
  return conversions;
}

// The tool and destination checks and the start, the same for either kind;
// the conversions are built only once both checks pass.
template <typename Request, typename Build>
Result CheckAndStart(JobType type, const std::string& toolPath, const Request& request, Build build,
                     platform::Host& host) {
  if (const std::string problem = ToolProblem(toolPath); !problem.empty()) {
    return ToolMissing(type, toolPath, problem);
  }
  // Existence is tested before write access, so a missing folder gets its own message.
  if (!DestinationUsable(request.destination)) return BadDestination(request.destination);
  if (!files::CanWriteIn(request.destination)) return UnwritableDestination(request.destination);
  // |type| came in by value; what the caller could not know before the checks is filled in here.
  type.toolFolder = ToolFolder(toolPath, host);
  type.destination = request.destination;
  type.jobs = request.jobs;
  std::vector<FileConversion> conversions = build();
  // StartJob() takes the conversions in starting order, so they have to be planned first.
  Plan(conversions);
  return StartJob(conversions, type, host);
}

}  // namespace

// A lighter test than ToolProblem(): permission to run is not looked at, so a file that passes
// here can still be refused when a job starts.
bool ToolAvailable(const std::string& path) {
  return !text::Trim(path).empty() && files::IsOrdinaryFile(path);
}

// The first test that fails gives the phrase, so the order decides which one the user reads; an
// empty string means none failed. The phrases go into the sentence that ToolMissing() builds.
std::string ToolProblem(const std::string& path) {
  if (text::Trim(path).empty()) return "is not set";
  if (!files::Exists(path)) return "could not be found";
  if (files::IsFolder(path)) return "is a folder, not a program";
  if (!files::IsOrdinaryFile(path)) return "is not an ordinary file";
  if (!files::IsExecutable(path)) return "cannot be run: it is not executable";
  return {};
}

// A path that cannot be looked up gives an empty form and size 0, while a link that leads nowhere
// keeps its path with size 0. For a working link stat() overwrites |st|, so the size below is that
// of the file it points to.
PathLook LookAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  // A link's own size says nothing of the source; what it points to does.
  if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) return {path, 0};
  return {path, static_cast<std::uint64_t>(st.st_size)};
}

std::vector<FileConversion> BuildEncode(const EncodeRequest& request, const PathLookup& look,
                                        const Flavour& flavour) {
  return Collect(EncodeBuilder(request, look, flavour));
}

std::vector<FileConversion> BuildDecode(const DecodeRequest& request, const PathLookup& look,
                                        const Flavour& flavour) {
  return Collect(DecodeBuilder(request, look, flavour));
}

std::vector<FileConversion> BuildEncode(const EncodeRequest& request,
                                        const ShortPathLookup& shortPath, const Flavour& flavour) {
  return BuildEncode(request, FormOnly(shortPath), flavour);
}

std::vector<FileConversion> BuildDecode(const DecodeRequest& request,
                                        const ShortPathLookup& shortPath, const Flavour& flavour) {
  return BuildDecode(request, FormOnly(shortPath), flavour);
}

void Plan(std::vector<FileConversion>& conversions) {
  // Names differ by case on Linux, so x.wav and x.WAV can both be selected
  // and give one x.mp3: the later one would replace the earlier one's result.
  std::set<std::string_view> targets;
  // Runs before the sort, so the file selected first keeps the target whatever the sizes. With
  // x.wav of 5 MB ahead of x.WAV of 9 MB, x.WAV gets the failure; it stays in the list and is then
  // sorted to the front.
  for (FileConversion& conversion : conversions) {
    // The set holds views of the conversions' own strings, so it must not be used after the sort,
    // which moves them.
    if (!targets.insert(conversion.target).second) {
      conversion.failure = "another selected file has the same target name";
    }
  }
  // Largest first, with equal sizes left in selection order: sizes 3, 9, 9 start as files 2, 3, 1.
  // |index| still holds the place in the selection.
  std::stable_sort(
      conversions.begin(), conversions.end(),
      [](const FileConversion& a, const FileConversion& b) { return a.size > b.size; });
}

Result Encode(const EncodeRequest& request, platform::Host& host) {
  // A selection of nothing but blank names counts as empty, and is reported before the tool or the
  // destination is looked at.
  const bool any = std::any_of(request.files.begin(), request.files.end(),
                               [](const SourceFile& file) { return !file.name.empty(); });
  if (!any) {
    return {
        Outcome::NothingSelected, "By the way...", "Try selecting a file to encode, first.", {}};
  }
  JobType type{"encode", "enc", "encoder", kEncodeScript, kEncodeLog, "Encode"};
  // 0 and 3 go on as they are; any other value becomes "4".
  type.tagVersion = request.id3v2 == 0 ? "0" : request.id3v2 == 3 ? "3" : "4";
  // The lambda holds |request| by reference, which works because CheckAndStart() calls it before
  // returning. LookAt supplies the real sizes that Plan() sorts by.
  return CheckAndStart(
      type, request.encoderPath, request, [&request] { return BuildEncode(request, LookAt); },
      host);
}

Result Decode(const DecodeRequest& request, platform::Host& host) {
  const bool any = std::any_of(request.files.begin(), request.files.end(),
                               [](const std::string& file) { return !file.empty(); });
  if (!any) {
    return {Outcome::NothingSelected,
            "One more thing...",
            "You need to select a file before you can decode.",
            {}};
  }
  // |tagVersion| keeps its empty default, as a decode job has no tag lines.
  return CheckAndStart(
      {"decode", "dec", "decoder", kDecodeScript, kDecodeLog, "Decode"}, request.decoderPath,
      request, [&request] { return BuildDecode(request, LookAt); }, host);
}

}  // namespace zopra::jobs
