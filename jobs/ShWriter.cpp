#include "jobs/ShWriter.h"

#include <cstddef>

#include "platform/Host.h"
#include "platform/JobFiles.h"
#include "platform/WorkFolders.h"

namespace zopra::jobs {
namespace {

// The part every job's script shares: how its files run, side by side, and
// how their outcomes are recorded.
constexpr std::string_view kRuntime = R"sh(
# Descriptors: 4 the log; 5 the status file, whose lock tells a running job
# from a dead one; 6 the lock that runs this user's jobs one after another;
# 3 and 8 the channel on which files report the end of their tool and their
# own end. 3 only reads it: every other process of the job holds 8, so once
# the script lets go of its own 8, the channel's end means they all ended.

# zopra_status KEYWORD FIELD...: one record of the status file, in one write.
zopra_status() {
  zopra_record=$1
  shift
  for zopra_field; do zopra_record="$zopra_record	$zopra_field"; done
  printf '%s\n' "$zopra_record" >&5
}

# zopra_log LINE: a line of the log, and of the terminal the job runs in.
zopra_log() {
  printf '%s\n' "$1" >&4
  if [ -n "$zopra_echo" ]; then printf '%s\n' "$1"; fi
}

# zopra_failed REASON: the file stops here.
zopra_failed() {
  zopra_status failed "$zopra_index" "$1"
}

# zopra_reason PREFIX OTHERWISE: the file failed; its reason is PREFIX and
# the last line it wrote, escaped, or OTHERWISE when it wrote none.
zopra_reason() {
  LC_ALL=C awk -v i="$zopra_index" -v prefix="$1" -v otherwise="$2" '
    BEGIN { for (n = 1; n < 256; n++) code[sprintf("%c", n)] = n }
    { sub(/\r+$/, ""); if ($0 ~ /[^ \t]/) last = $0 }
    END {
      last = (last == "") ? otherwise : prefix last
      out = ""
      for (k = 1; k <= length(last) && k <= 512; k++) {
        c = substr(last, k, 1)
        if (c == "\\") out = out "\\\\"
        else if (code[c] < 32 || code[c] > 126) out = out sprintf("\\x%02x", code[c])
        else out = out c
      }
      printf "failed\t%s\t%s\n", i, out
    }' "$zopra_temp/$zopra_output.log" >&5
}

# zopra_tool COMMAND...: runs the tool, whose output must then be a non-empty
# file. A failure's reason is the last line the tool wrote. Its end frees the
# file's place in the pool: the steps after it are light.
zopra_tool() {
  "$@"
  zopra_code=$?
  zopra_free
  if [ "$zopra_code" -ne 0 ]; then
    zopra_reason '' "the $tool failed with exit status $zopra_code"
    return 1
  fi
  if [ ! -f "$zopra_out" ] || [ -h "$zopra_out" ] || [ ! -s "$zopra_out" ]; then
    zopra_failed "the $tool left no output"
    return 1
  fi
}

# zopra_rename TARGET: the tool's output takes the target's name, in place of
# an older result of that name in one step, so that a stop at any moment
# leaves the one or the other.
zopra_rename() {
  if [ -d "$1" ]; then
    zopra_failed 'a folder has the target name'
    return 1
  fi
  if ! mv -f -T -- "$zopra_out" "$1" || [ ! -f "$1" ]; then
    zopra_failed 'the result could not be given its target name'
    return 1
  fi
}

# zopra_untagged CODE: the result has its name, but tag mode failed; the
# source stays, so that nothing the user gave is lost.
zopra_untagged() {
  zopra_reason 'the MP3 was made, but its tag could not be written: ' \
    "the MP3 was made, but tag mode failed with exit status $1"
}

# zopra_free: tells the job that this file's tool has ended, once.
zopra_free() {
  if [ -z "$zopra_freed" ]; then
    zopra_freed=1
    printf 'free\n' >&8
  fi
}

# zopra_one INDEX: one file, its output kept for the log.
zopra_one() {
  zopra_index=$1
  zopra_out=
  if [ ! -d "$zopra_temp" ]; then
    zopra_free
    zopra_failed 'the work folder in the destination is gone'
    return 1
  fi
  "zopra_file_$1" >"$zopra_temp/$zopra_output.log" 2>&1 </dev/null
  zopra_code=$?
  zopra_free
  if [ "$zopra_code" -eq 0 ]; then
    zopra_status done "$1"
  elif [ -n "$zopra_out" ] && { [ -e "$zopra_out" ] || [ -h "$zopra_out" ]; }; then
    rm -f -- "$zopra_out"
  fi
  return "$zopra_code"
}

# zopra_next INDEX SOURCE: starts the file once fewer than $pool tools run
# and fewer than twice $pool files have not ended, so that quick tools never
# pile up files whose later steps wait for the machine.
# Each file's lines come just before it starts, so the first tool starts as
# soon as its own lines are read, however many files follow.
zopra_next() {
  zopra_index=$1
  if [ -z "$zopra_temp" ]; then
    zopra_failed 'no work folder can be made in the destination'
    zopra_failures=$((zopra_failures + 1))
    return
  fi
  while [ "$zopra_running" -ge "$pool" ] || [ "$zopra_pending" -ge $((2 * pool)) ]; do
    zopra_reap
  done
  eval "zopra_source_$1=\$2"
  # The file's messages go to a file in the work folder that a file before
  # it has ended with, if any: the folder never holds more of them than
  # files ran at once.
  if [ -n "$zopra_unused" ]; then
    zopra_output=${zopra_unused%% *}
    zopra_unused=${zopra_unused#* }
  else
    zopra_outputs=$((zopra_outputs + 1))
    zopra_output=$zopra_outputs
  fi
  eval "zopra_output_$1=\$zopra_output"
  zopra_status started "$1"
  { zopra_one "$1"; printf 'end %s %s\n' "$1" "$?" >&8; } &
  zopra_running=$((zopra_running + 1))
  zopra_pending=$((zopra_pending + 1))
}

# zopra_reap: waits for a tool or a file to end.
zopra_reap() {
  read -r zopra_event zopra_index zopra_code <&3
  if [ "$zopra_event" = free ]; then
    zopra_running=$((zopra_running - 1))
  else
    zopra_pending=$((zopra_pending - 1))
    zopra_ended "$zopra_index" "$zopra_code"
  fi
}

# zopra_ended INDEX STATUS: counts the file and puts its output, whole, in the log.
zopra_ended() {
  if [ "$2" -eq 0 ]; then
    zopra_successes=$((zopra_successes + 1))
  else
    zopra_failures=$((zopra_failures + 1))
  fi
  eval "zopra_output=\$zopra_output_$1"
  if [ -s "$zopra_temp/$zopra_output.log" ]; then
    eval "zopra_log \"--- \$zopra_source_$1\""
    while IFS= read -r zopra_line || [ -n "$zopra_line" ]; do
      zopra_log "$zopra_line"
    done <"$zopra_temp/$zopra_output.log"
  fi
  zopra_unused="$zopra_unused$zopra_output "
}

# zopra_setup [--ready | --queued]: Zopra starts a job with its files open
# and, when no other job runs, with its turn taken and its heading in the
# log. Run by hand or in a terminal, the script does it all itself. The
# signals are caught before the work folder exists, so a stop at any moment
# leaves none behind.
zopra_setup() {
  zopra_echo=
  zopra_made=
  zopra_temp=
  zopra_open=
  zopra_freed=
  zopra_running=0
  zopra_pending=0
  zopra_outputs=0
  zopra_unused=
  zopra_successes=0
  zopra_failures=0
  trap 'zopra_stop HUP' HUP
  trap 'zopra_stop INT' INT
  trap 'zopra_stop TERM' TERM
  case ${1-} in
    --ready)
      exec 9<&-
      zopra_open=1
      ;;
    --queued)
      exec 9<&-
      zopra_open=1
      zopra_turn
      ;;
    *)
      zopra_files
      zopra_turn
      ;;
  esac
  zopra_work
  zopra_status begin
}

# zopra_files: the job's files, opened by the script itself; no link is
# written through.
zopra_files() {
  zopra_echo=1
  for zopra_name in "$job.status" "$log" "$queue"; do
    if [ -h "$state/$zopra_name" ]; then
      printf 'zopra: %s is a symbolic link; the job stops here\n' "$state/$zopra_name" >&2
      exit 1
    fi
  done
  exec 5>>"$state/$job.status" 4>>"$state/$log" 6>>"$state/$queue" || exit 1
  if [ ! -s "$state/$job.status" ]; then zopra_header >&5; fi
  if ! flock -n 5; then
    echo 'zopra: this job is running already; waiting for it to end' >&2
    flock 5 || exit 1
  fi
  zopra_group=0
  if read -r zopra_stat </proc/$$/stat; then
    zopra_stat=${zopra_stat##*")"}
    set -- $zopra_stat
    if [ "${3-}" = "$$" ]; then zopra_group=$$; fi
  fi
  zopra_status process "$$" "$zopra_group"
  rm -f -- "$state/$job.pool"
  mkfifo -m 600 -- "$state/$job.pool" || exit 1
  exec 8<>"$state/$job.pool" 3<"$state/$job.pool"
  rm -f -- "$state/$job.pool"
  zopra_open=1
}

# zopra_turn: waits until no earlier job of this user runs, then heads the
# job in the log.
zopra_turn() {
  if ! flock -n 6; then
    if [ -n "$zopra_echo" ]; then echo 'zopra: waiting for the job before this one' >&2; fi
    flock 6
  fi
  zopra_log "$heading, $(date "+$stamp")"
}

# zopra_work: the job's work folder in the destination, with the owner record
# that lets a later job tell it from a folder of the user's. The record is
# written only into the empty folder of the user's that mktemp made, which
# another account that renames entries in the destination cannot fake. A
# stop waits for both steps, so that what they made is known to the clean-up.
zopra_work() {
  zopra_made=$(trap '' HUP INT TERM; mktemp -d -- "$destination/.zopra-XXXXXX") || zopra_made=
  if [ -n "$zopra_made" ] && (trap '' HUP INT TERM; cd -P -- "$zopra_made" && [ -O . ] &&
    zopra_empty && printf '%s\n' "$record" >"$owner"); then
    zopra_temp=$zopra_made
  fi
}

# zopra_empty: whether the working directory has no entries.
zopra_empty() {
  for zopra_entry in * .[!.]* ..?*; do
    if [ -e "$zopra_entry" ] || [ -h "$zopra_entry" ]; then return 1; fi
  done
}

# zopra_clean: the work folder goes, emptied from inside and only while it
# holds this job's owner record, so that a folder put in its place meanwhile
# keeps everything in it.
zopra_clean() {
  if [ -z "$zopra_made" ]; then return; fi
  (cd -P -- "$zopra_made" 2>/dev/null && [ -f "$owner" ] && [ ! -h "$owner" ] &&
    read -r zopra_line <"$owner" && [ "$zopra_line" = "$record" ] &&
    rm -rf -- ./* ./.[!.]* ./..?*)
  rmdir -- "$zopra_made" 2>/dev/null
  zopra_made=
  zopra_temp=
}

# zopra_stop SIGNAL: the job ends with the files that were running. A second
# signal does not cut the clean-up short.
zopra_stop() {
  trap '' HUP INT TERM
  if [ -z "$zopra_open" ]; then exit 1; fi
  # A tool may still be putting its result into the work folder.
  exec 8>&-
  while read -r zopra_event <&3; do :; done
  wait
  zopra_clean
  zopra_log "$heading: stopped by SIG$1"
  zopra_status stopped "$1"
  exit 1
}

# zopra_finish: once every file has ended, the work folder goes and the
# job's last record is written.
zopra_finish() {
  while [ "$zopra_pending" -gt 0 ]; do zopra_reap; done
  wait
  zopra_clean
  zopra_log "$heading: $zopra_successes done, $zopra_failures failed"
  zopra_status end "$zopra_successes" "$zopra_failures"
  [ "$zopra_failures" -eq 0 ]
}
)sh";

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

void Tag(ShOut& out, const Line& line) {
  const std::string& program = line.pieces[0].text;
  const std::string& target = line.pieces[1].text;
  const std::string& block = line.pieces[2].text;
  out.Check(target);
  // Tag mode started by a job never waits for a person.
  const std::string job = std::string(platform::kJobVariable) + "=1 ";
  const char* untagged = " || { zopra_untagged $?; return 1; }";
  if (target.find('"') == std::string::npos) {
    out.Indent(1);
    out.Raw(job);
    out.Arg(program);
    out.Raw(" ");
    out.Arg("\"", target, "\" ", block);
    out.Raw(untagged);
    out.End();
    return;
  }
  const auto say = [&](std::string_view text, int extra = 0) {
    out.Indent(1 + extra);
    out.Raw(text);
    out.End();
  };
  say("zopra_tmp=${TMPDIR:-/tmp}");
  say("case $zopra_tmp in *'\"'*|[!/]*) zopra_tmp=/tmp ;; esac");
  say("zopra_code=1");
  say("if zopra_link=$(mktemp -d \"$zopra_tmp/zopra-tag.XXXXXX\")");
  say("then");
  out.Indent(2);
  out.Raw("ln -s -- ");
  out.Arg(target);
  out.Raw(" \"$zopra_link/tag.mp3\" && ");
  out.Raw(job);
  out.Arg(program);
  out.Raw(" \"\\\"$zopra_link/tag.mp3\\\" \"");
  out.Arg(block);
  out.End();
  say("zopra_code=$?", 1);
  say("rm -f -- \"$zopra_link/tag.mp3\"", 1);
  say("rmdir -- \"$zopra_link\"", 1);
  say("fi");
  say("[ \"$zopra_code\" -eq 0 ] || { zopra_untagged \"$zopra_code\"; return 1; }");
}

// The extension of the fixed temporary output ("current.mp3" gives ".mp3"),
// kept on the file's own, in case a tool goes by it.
std::string_view Extension(std::string_view temporary) {
  const auto slash = temporary.find_last_of("/\\");
  const auto dot = temporary.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return temporary.substr(dot);
}

void WriteGroup(ShOut& out, const Group& group) {
  const std::string index = std::to_string(group.index);
  out.Raw("zopra_file_" + index + "() {\n");
  if (!group.failure.empty()) {
    out.Raw("  zopra_failed ");
    out.Arg(group.failure);
    out.Raw("\n  return 1\n}\n");
    return;
  }
  out.Raw("  zopra_out=$zopra_temp/" + index);
  out.Check(group.temporary);
  out.Raw(Plain(Extension(group.temporary)) ? Extension(group.temporary) : std::string_view());
  out.End();
  bool renamed = false, more = false;
  for (const Line& line : group.lines) {
    more = renamed;
    switch (line.command) {
      case Command::RunTool:
        RunTool(out, line);
        break;
      case Command::DeleteOld:
        // The rename replaces the older result itself.
        break;
      case Command::Rename:
        out.Raw("  zopra_rename ");
        out.Arg(line.pieces[2].text);
        out.Raw(" || return");
        out.End();
        renamed = true;
        break;
      case Command::Tag:
        Tag(out, line);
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

Rendering RenderSh(const std::vector<Group>& groups, const ShSetting& setting) {
  ShOut out;
  out.Reserve(kRuntime.size() + 1024 + groups.size() * 640);
  out.Raw("#!/bin/sh\n");
  out.Raw("# A Zopra " + setting.kind + " job of " + std::to_string(groups.size()) +
          (groups.size() == 1 ? " file" : " files") +
          ", the longest first. Its status file and log\n"
          "# are beside this script; sh runs it again.\n");
  out.Assign("state", setting.state);
  out.Assign("job", setting.job);
  out.Assign("log", setting.log);
  out.Assign("queue", kQueueLock);
  out.Assign("owner", platform::workfolders::kOwnerFile);
  out.Assign("record", platform::jobfiles::WorkFolderRecord(setting.job));
  out.Assign("stamp", kLogTimeFormat);
  out.Assign("destination", setting.destination);
  out.Assign("heading", LogHeading(setting, groups.size()));
  out.Raw("pool=" + std::to_string(setting.pool) + "\n");
  out.Raw("tool=" + setting.tool + "\n");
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
  for (const Group& group : groups) {
    WriteGroup(out, group);
    out.Raw("zopra_next " + std::to_string(group.index) + " ");
    out.Arg(group.source);
    out.Raw("\n\n");
  }
  out.Raw("zopra_finish\n");
  return out.Finish();
}

}  // namespace zopra::jobs
