#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jobs/Script.h"

// The Windows command interpreter's batch file. cmd reads each line twice
// over: first it expands percent signs (quoted or not), then it acts on
// ^ & | < > ( ) and " outside quotes; what is left goes to the program, whose
// own parser splits arguments at blanks and reads \" as a quote.
namespace zopra::jobs {

enum class CmdPlace {
  // A tool-line argument, a rename source or a delete: written without
  // quotes, unless it holds a blank, tab, ';', ',' or '=' (which would split
  // it), in which case it is quoted and backslashes before the closing quote
  // are doubled for the program's parser.
  Bare,
  // Inside the quotes the line puts around it (del, REN, tag mode).
  Quoted,
  // The field block: outside quotes, reaching tag mode as raw text.
  Block,
};

struct CmdText {
  std::string text;
  std::string refusal;  // "" when |text| carries the piece
};

// The rules, one place each:
// - '%' is doubled everywhere, so %PATH%, %1 and %~ reach the program as typed;
// - outside quotes ^ & | < > ( ) and " get a caret; inside quotes nothing else
//   is touched ('!' stays literal: the file starts with delayed expansion off);
// - a carriage return, line feed or NUL ends a line and cannot be carried;
// - a '"' can only be carried in the field block (as ^"); a path or name
//   holding one, or a wildcard * or ?, is refused: Windows names hold none,
//   and del or REN would take a wildcard as a pattern.
CmdText CmdEscape(std::string_view piece, CmdPlace place);

// The batch file, CR LF after every line, or the first piece it cannot carry.
// Each conversion is the job's lines plus guard lines, so that the deletes, the
// rename and tag mode run only after the tool succeeded.
Rendering RenderCmd(const std::vector<FileConversion>& conversions);

}  // namespace zopra::jobs
