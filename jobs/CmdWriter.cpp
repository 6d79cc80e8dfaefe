#include "jobs/CmdWriter.h"

#include <cstddef>

namespace zopra::jobs {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kLineBreaks{"\r\n\0", 3};

bool Holds(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

bool ActsOutsideQuotes(char c) {
  return std::string_view("^&|<>()\"").find(c) != std::string_view::npos;
}

// Collects the script and stops at the first piece it cannot carry.
class CmdOut : public ScriptText {
 public:
  void Escaped(std::string_view piece, CmdPlace place) {
    CmdText escaped = CmdEscape(piece, place);
    if (!escaped.refusal.empty()) {
      Refuse("\"" + std::string(piece) + "\" cannot be written into the batch file: it " +
             escaped.refusal + ".");
    }
    script_ += escaped.text;
  }
  void Quoted(std::string_view piece) {
    Raw("\"");
    Escaped(piece, CmdPlace::Quoted);
    Raw("\"");
  }
  void End() { script_ += kLineEnd; }
  void Skip(std::string_view label) {
    Raw(" goto ");
    Raw(label);
    End();
  }
};

void WriteLine(CmdOut& out, const Line& line) {
  const auto& p = line.pieces;
  switch (line.command) {
    case Command::RunTool:
      // Pieces joined by blanks; an empty word still takes its place, which is
      // what gives "-br" two blanks when no rate is chosen.
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (i > 0) out.Raw(" ");
        out.Escaped(p[i].text, CmdPlace::Bare);
      }
      break;
    case Command::DeleteOld:
      out.Raw("del ");
      out.Quoted(p[0].text);
      break;
    case Command::Rename:
      out.Raw("REN ");
      out.Escaped(p[0].text, CmdPlace::Bare);
      out.Raw(" ");
      out.Quoted(p[1].text);
      break;
    case Command::Tag:
      out.Quoted(p[0].text);
      out.Raw(" ");
      out.Quoted(p[1].text);
      out.Raw(" ");
      out.Escaped(p[2].text, CmdPlace::Block);
      break;
    case Command::DeleteSource:
      out.Raw("del ");
      out.Escaped(p[0].text, CmdPlace::Bare);
      break;
  }
  out.End();
}

void WriteConversion(CmdOut& out, const FileConversion& conversion, std::size_t number) {
  const std::string label = "next" + std::to_string(number);
  const auto ifExists = [&](std::string_view test, const std::string& path) {
    out.Raw(test);
    out.Quoted(path);
  };
  for (std::size_t i = 0; i < conversion.lines.size(); ++i) {
    const Line& line = conversion.lines[i];
    if (line.command == Command::RunTool) {
      // A stale output that cannot be removed would pass for this run's.
      ifExists("if exist ", conversion.temporary);
      out.Raw(" del ");
      out.Quoted(conversion.temporary);
      out.End();
      ifExists("if exist ", conversion.temporary);
      out.Skip(label);
    }
    WriteLine(out, line);
    if (line.command == Command::RunTool) {
      // errorlevel N means "at least N"; a crashed tool exits negative.
      out.Raw("if errorlevel 1");
      out.Skip(label);
      out.Raw("if not errorlevel 0");
      out.Skip(label);
      ifExists("if not exist ", conversion.temporary);
      out.Skip(label);
      out.Raw("for %%F in (");
      out.Quoted(conversion.temporary);
      out.Raw(") do if %%~zF EQU 0");
      out.Skip(label);
    }
    if (line.command == Command::Rename && i + 1 < conversion.lines.size()) {
      ifExists("if exist ", conversion.temporary);
      out.Skip(label);
      ifExists("if not exist ", conversion.target);
      out.Skip(label);
    }
  }
  out.Raw(":");
  out.Raw(label);
  out.End();
}

}  // namespace

CmdText CmdEscape(std::string_view piece, CmdPlace place) {
  if (Holds(piece, kLineBreaks)) return {{}, "holds a line break"};
  if (place != CmdPlace::Block) {
    if (Holds(piece, "\"")) return {{}, "holds a double quote"};
    if (Holds(piece, "*?")) return {{}, "holds a wildcard (* or ?)"};
  }
  const bool quote = place == CmdPlace::Bare && Holds(piece, " \t;,=");
  const bool inside = quote || place == CmdPlace::Quoted;
  std::string text;
  text.reserve(piece.size() + 8);
  if (quote) text += '"';
  for (const char c : piece) {
    if (c == '%') {
      text += "%%";
      continue;
    }
    if (!inside && ActsOutsideQuotes(c)) text += '^';
    text += c;
  }
  if (quote) {
    // The program's parser reads \" as a quote: double the backslashes before ours.
    for (std::size_t i = piece.size(); i > 0 && piece[i - 1] == '\\'; --i) text += '\\';
    text += '"';
  }
  return {std::move(text), {}};
}

Rendering RenderCmd(const std::vector<FileConversion>& conversions) {
  CmdOut out;
  // Off is cmd's default, but a registry setting can turn it on, and then
  // every '!' in a name would expand.
  out.Raw("@setlocal DisableDelayedExpansion");
  out.End();
  for (std::size_t i = 0; i < conversions.size(); ++i) WriteConversion(out, conversions[i], i + 1);
  return out.Finish();
}

}  // namespace zopra::jobs
