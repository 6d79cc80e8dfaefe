#include "jobs/ShWriter.h"

#include <cstddef>

namespace zopra::jobs {
namespace {

bool Plain(std::string_view word) {
  for (const char c : word) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '+' || c == '=' || c == '/';
    if (!ok) return false;
  }
  return true;
}

// Appends 'text' to |out|, a whole run between quotes at a time.
void QuoteInto(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t quote; (quote = text.find('\'', start)) != std::string_view::npos;
       start = quote + 1) {
    out.append(text, start, quote - start);
    out += "'\\''";
  }
  out.append(text, start);
}

// Collects the script and stops at the first piece it cannot carry.
class ShOut : public ScriptText {
 public:
  void Reserve(std::size_t size) { script_.reserve(size); }
  std::size_t Size() const { return script_.size(); }
  void Indent(int depth) { script_.append(static_cast<std::size_t>(depth) * 2, ' '); }
  void End() { script_ += '\n'; }
  // One quoted word made of |parts| run together.
  template <typename... Parts>
  void Arg(const Parts&... parts) {
    script_ += '\'';
    (Quoted(parts), ...);
    script_ += '\'';
  }
  void Word(std::string_view word) {
    if (Plain(word)) {
      script_ += word;
    } else {
      Arg(word);
    }
  }
  void Quoted(std::string_view part) {
    Check(part);
    QuoteInto(script_, part);
  }
  void Check(std::string_view piece) {
    if (piece.find('\0') != std::string_view::npos) {
      Refuse("A name or tag holds a NUL character, which a script cannot carry.");
    }
  }
};

void RunTool(ShOut& out, const Line& line) {
  const auto& p = line.pieces;
  // The working directory is the tool's folder; "./" also keeps a name
  // starting with '-' from reading as an option.
  out.Arg("./", p[0].text);
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].kind == PieceKind::Word && p[i].text.empty()) continue;
    out.Raw(" ");
    if (p[i].kind == PieceKind::Word) {
      out.Word(p[i].text);
    } else {
      out.Arg(p[i].text);
    }
  }
}

void Tag(ShOut& out, const Line& line, int depth) {
  const std::string& program = line.pieces[0].text;
  const std::string& target = line.pieces[1].text;
  const std::string& block = line.pieces[2].text;
  out.Check(target);
  if (target.find('"') == std::string::npos) {
    out.Indent(depth);
    out.Arg(program);
    out.Raw(" ");
    out.Arg("\"", target, "\" ", block);
    out.End();
    return;
  }
  const auto say = [&](std::string_view text, int extra = 0) {
    out.Indent(depth + extra);
    out.Raw(text);
    out.End();
  };
  say("zopra_tmp=${TMPDIR:-/tmp}");
  say("case $zopra_tmp in *'\"'*|[!/]*) zopra_tmp=/tmp ;; esac");
  say("if zopra_link=$(mktemp -d \"$zopra_tmp/zopra-tag.XXXXXX\")");
  say("then");
  out.Indent(depth + 1);
  out.Raw("ln -s -- ");
  out.Arg(target);
  out.Raw(" \"$zopra_link/tag.mp3\" && ");
  out.Arg(program);
  out.Raw(" \"\\\"$zopra_link/tag.mp3\\\" \"");
  out.Arg(block);
  out.End();
  say("rm -f -- \"$zopra_link/tag.mp3\"", 1);
  say("rmdir -- \"$zopra_link\"", 1);
  say("fi");
}

void Simple(ShOut& out, std::string_view command, const std::string& path, int depth) {
  out.Indent(depth);
  out.Raw(command);
  out.Arg(path);
  out.End();
}

void WriteGroup(ShOut& out, const Group& group) {
  const std::string& temporary = group.temporary;
  int depth = 0;
  for (std::size_t i = 0; i < group.lines.size(); ++i) {
    const Line& line = group.lines[i];
    switch (line.command) {
      case Command::RunTool:
        out.Raw("if rm -f -- ");
        out.Arg(temporary);
        out.Raw(" && ");
        RunTool(out, line);
        out.Raw(" && test -f ");
        out.Arg(temporary);
        out.Raw(" && test -s ");
        out.Arg(temporary);
        out.End();
        out.Raw("then");
        out.End();
        depth = 1;
        break;
      case Command::DeleteOld:
        Simple(out, "rm -f -- ", line.pieces[0].text, depth);
        break;
      case Command::Rename: {
        const bool more = i + 1 < group.lines.size();
        out.Indent(depth);
        out.Raw(more ? "if test ! -d " : "test ! -d ");
        // mv would move the output into a folder of the target's name.
        out.Arg(line.pieces[2].text);
        out.Raw(" && mv -f -- ");
        out.Arg(line.pieces[0].text);
        out.Raw(" ");
        out.Arg(line.pieces[2].text);
        if (more) {
          out.Raw(" && test -f ");
          out.Arg(line.pieces[2].text);
          out.End();
          out.Indent(depth);
          out.Raw("then");
          ++depth;
        }
        out.End();
        break;
      }
      case Command::Tag:
        Tag(out, line, depth);
        break;
      case Command::DeleteSource:
        Simple(out, "rm -f -- ", line.pieces[0].text, depth);
        break;
    }
  }
  for (; depth > 1; --depth) {
    out.Indent(depth - 1);
    out.Raw("fi");
    out.End();
  }
  out.Raw("else");
  out.End();
  // A failed run leaves nothing behind in the destination.
  Simple(out, "rm -f -- ", temporary, 1);
  out.Raw("fi");
  out.End();
}

}  // namespace

std::string ShQuote(std::string_view text) {
  std::string quoted = "'";
  QuoteInto(quoted, text);
  quoted += '\'';
  return quoted;
}

Rendering RenderSh(const GroupSource& next, const ShSetting& setting, std::size_t expectedGroups) {
  ShOut out;
  out.Raw("#!/bin/sh\n");
  out.Raw("cd -- ");
  out.Arg(setting.folder);
  out.Raw(" || exit 1\n");
  // A second job waits here for the first: they share the temporary output.
  out.Raw("exec 9>>");
  out.Arg(setting.lockFile);
  out.Raw(" || exit 1\n");
  out.Raw("flock 9 || exit 1\n");
  Group group;
  for (std::size_t count = 0; next(group); ++count) {
    const std::size_t before = out.Size();
    WriteGroup(out, group);
    // Groups of one job are much alike: the first one sizes the buffer.
    if (count == 0 && expectedGroups > 1) {
      out.Reserve(before + (out.Size() - before + 64) * expectedGroups);
    }
  }
  return out.Finish();
}

Rendering RenderSh(const std::vector<Group>& groups, const ShSetting& setting) {
  std::size_t at = 0;
  return RenderSh(
      [&](Group& group) {
        if (at == groups.size()) return false;
        group = groups[at++];
        return true;
      },
      setting, groups.size());
}

}  // namespace zopra::jobs
