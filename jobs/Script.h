#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines a conversion job builds once, file by file, and each interpreter's writer
// renders: the job decides what runs, the writer only how it is spelt.
namespace zopra::jobs {

enum class PieceKind {
  Word,       // a fixed text of the program's own (a switch or its value); "" is none
  Program,    // the tool's file name exactly as stored, started from the working directory
  Path,       // a file path: the writer never lets it split or expand
  Name,       // a bare file name inside the destination folder
  Fields,     // the 127-character field block handed to tag mode
  Temporary,  // the tool's output before its rename; the text is its one fixed form
              // (short destination + "current.mp3"), which a writer may replace with
              // a name of the file's own
};

struct Piece {
  PieceKind kind;
  std::string text;
};

enum class Command {
  RunTool,       // Program, Path source, Temporary output, Word...
  DeleteOld,     // Path long target
  Rename,        // Temporary output, Name target name, Path long target
  Tag,           // Path program, Path long target, Fields block
  DeleteSource,  // Path source
};

struct Line {
  Command command;
  std::vector<Piece> pieces;
};

// One selected file. |temporary| and |target| are the two files the writers'
// guards look at: the tool's output (in its fixed form) and the renamed result.
struct FileConversion {
  std::size_t index = 0;   // the file's place in the selection, from 1
  std::string source;      // its path as listed
  std::uint64_t size = 0;  // the source's size in bytes, 0 when unknown
  std::string temporary;
  std::string target;
  std::string targetName;
  std::string failure;  // not "": the file is not converted, for this reason
  std::vector<Line> lines;
};

// What a writer gives back: the script, or why a piece cannot be carried.
struct Rendering {
  std::string script;
  std::string refusal;  // "" when |script| is complete
};

// A script being written; it is refused as a whole at the first piece it
// cannot carry.
class ScriptText {
 public:
  void Raw(std::string_view text) { script_ += text; }
  void Refuse(std::string reason) {
    if (refusal_.empty()) refusal_ = std::move(reason);
  }
  Rendering Finish() {
    if (!refusal_.empty()) return {{}, std::move(refusal_)};
    return {std::move(script_), {}};
  }

 protected:
  std::string script_;

 private:
  std::string refusal_;
};

}  // namespace zopra::jobs
