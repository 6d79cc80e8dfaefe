#include "jobs/ShWriter.h"

#include <algorithm>
#include <cstddef>

#include "jobs/JobFiles.h"
#include "jobs/Runtime.h"
#include "platform/Host.h"
#include "platform/WorkFolders.h"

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
  // name='value'
  void Assign(std::string_view name, std::string_view value) {
    Raw(name);
    Raw("=");
    Arg(value);
    End();
  }
};

void RunTool(ShOut& out, const Line& line) {
  const auto& p = line.pieces;
  out.Raw("  zopra_tool ");
  // The working directory is the tool's folder; "./" also keeps a name
  // starting with '-' from reading as an option.
  out.Arg("./", p[0].text);
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].kind == PieceKind::Word && p[i].text.empty()) continue;
    out.Raw(" ");
    if (p[i].kind == PieceKind::Word) {
      out.Word(p[i].text);
    } else if (p[i].kind == PieceKind::Temporary) {
      out.Raw("\"$zopra_out\"");
    } else {
      out.Arg(p[i].text);
    }
  }
  out.Raw(" || return");
  out.End();
}

// Tag mode on the result while it is still in the work folder, reached from
// inside it by its own plain name |output|: whole and tagged when it takes
// the target's name, and never through a name in the destination.
void Tag(ShOut& out, const Line& line, const std::string& output, const std::string& target) {
  const std::string& program = line.pieces[0].text;
  const std::string& block = line.pieces[2].text;
  out.Raw("  zopra_inside || return\n");
  out.Indent(1);
  // Tag mode started by a job never waits for a person, and gives the MP3
  // its name itself once it is tagged.
  out.Raw(std::string(platform::kJobVariable) + "=1 " + platform::kTargetVariable + "=");
  out.Arg(target);
  out.Raw(" ");
  out.Arg(program);
  out.Raw(" ");
  out.Arg("\"", output, "\" ", block);
  out.End();
  out.Raw("  zopra_tagging=$?\n");
  // Looked for by its plain name in the work folder, which no other account
  // can rename it out of.
  out.Raw("  zopra_moved=\n  [ -e " + output + " ] || [ -h " + output + " ] || zopra_moved=1\n");
}

// The extension of the fixed temporary output ("current.mp3" gives ".mp3"),
// kept on the file's own, in case a tool goes by it.
std::string_view Extension(std::string_view temporary) {
  const auto slash = temporary.find_last_of("/\\");
  const auto dot = temporary.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return temporary.substr(dot);
}

void WriteConversion(ShOut& out, const FileConversion& conversion) {
  const std::string index = std::to_string(conversion.index);
  out.Raw("zopra_file_" + index + "() {\n");
  if (!conversion.failure.empty()) {
    out.Raw("  zopra_failed ");
    out.Arg(conversion.failure);
    out.Raw("\n  return 1\n}\n");
    return;
  }
  out.Check(conversion.temporary);
  const std::string output =
      index + std::string(Plain(Extension(conversion.temporary)) ? Extension(conversion.temporary)
                                                                 : std::string_view());
  out.Raw("  zopra_out=$zopra_temp/" + output);
  out.End();
  const auto tag = std::find_if(conversion.lines.begin(), conversion.lines.end(),
                                [](const Line& line) { return line.command == Command::Tag; });
  const bool tagged = tag != conversion.lines.end();
  // An untagged result may take its target's name from the tool itself.
  const auto rename = std::find_if(conversion.lines.begin(), conversion.lines.end(),
                                   [](const Line& line) { return line.command == Command::Rename; });
  out.Raw("  zopra_target=");
  if (!tagged && rename != conversion.lines.end()) out.Arg(rename->pieces[2].text);
  out.End();
  bool renamed = false, more = false;
  for (const Line& line : conversion.lines) {
    more = renamed;
    switch (line.command) {
      case Command::RunTool:
        RunTool(out, line);
        break;
      case Command::DeleteOld:
        // The rename replaces the older result itself.
        break;
      case Command::Rename:
        if (tagged) Tag(out, *tag, output, line.pieces[2].text);
        out.Raw("  zopra_rename ");
        out.Arg(line.pieces[2].text);
        if (tagged) out.Raw(" \"$zopra_moved\"");
        out.Raw(" || return");
        out.End();
        if (tagged) {
          out.Raw(
              "  [ \"$zopra_tagging\" -eq 0 ] || { zopra_untagged \"$zopra_tagging\"; return 1; "
              "}\n");
        }
        renamed = true;
        break;
      case Command::Tag:
        // Written before the rename.
        break;
      case Command::DeleteSource:
        out.Raw("  rm -f -- ");
        out.Arg(line.pieces[0].text);
        out.End();
        break;
    }
  }
  // What follows the rename does not undo it: the file is converted.
  if (more) out.Raw("  return 0\n");
  out.Raw("}\n");
}

}  // namespace

std::string ShQuote(std::string_view text) {
  std::string quoted = "'";
  QuoteInto(quoted, text);
  quoted += '\'';
  return quoted;
}

std::string LogHeadingStart(std::string_view kind, std::string_view job) {
  std::string start(kLogHeadingMark);
  start.append(kind).append(" job ").append(job).append(":");
  return start;
}

std::string LogHeading(const ShSetting& setting, std::size_t files) {
  return LogHeadingStart(setting.kind, setting.job) + " " + std::to_string(files) +
         (files == 1 ? " file, " : " files, ") + std::to_string(setting.pool) + " at a time";
}

Rendering RenderSh(const std::vector<FileConversion>& conversions, const ShSetting& setting) {
  ShOut out;
  out.Reserve(kRuntime.size() + 1024 + conversions.size() * 640);
  out.Raw("#!/bin/sh\n");
  out.Raw("# A Zopra " + setting.kind + " job of " + std::to_string(conversions.size()) +
          (conversions.size() == 1 ? " file" : " files") +
          ", the longest first. Its status file and log\n"
          "# are beside this script; sh runs it again.\n");
  out.Assign("state", setting.state);
  out.Assign("job", setting.job);
  out.Assign("log", setting.log);
  out.Assign("queue", kQueueLock);
  out.Assign("owner", platform::workfolders::kOwnerFile);
  out.Assign("record", jobs::jobfiles::WorkFolderRecord(setting.job));
  out.Assign("stamp", kLogTimeFormat);
  out.Assign("destination", setting.destination);
  out.Assign("heading", LogHeading(setting, conversions.size()));
  for (const auto& [name, number] : kDescriptors) {
    out.Raw("zopra_fd_" + std::string(name) + "=" + std::to_string(number) + "\n");
  }
  out.Raw("pool=" + std::to_string(setting.pool) + "\n");
  out.Raw("tool=" + setting.tool + "\n");
  if (!setting.tagVersion.empty()) {
    out.Raw(std::string(platform::kTagVersionVariable) + "=" + setting.tagVersion + "\nexport " +
            platform::kTagVersionVariable + "\n");
  }
  out.Raw("cd -- ");
  out.Arg(setting.folder);
  out.Raw(" || exit 1\n");
  out.Raw(kRuntime);
  out.End();
  // Status records hold no line break and begin with their keyword, so no
  // line of them can end the here-document.
  out.Raw("zopra_header() {\n  cat <<'ZOPRA_HEADER'\n");
  out.Check(setting.header);
  out.Raw(setting.header);
  out.Raw("ZOPRA_HEADER\n}\n\n");
  out.Raw("zopra_setup \"$@\"\n\n");
  for (const FileConversion& conversion : conversions) {
    WriteConversion(out, conversion);
    out.Raw("zopra_next " + std::to_string(conversion.index) + " ");
    out.Arg(conversion.source);
    out.Raw("\n\n");
  }
  out.Raw("zopra_finish\n");
  return out.Finish();
}

}  // namespace zopra::jobs
