#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The status file of a conversion job: what the job window reads, as the job
// runs, to show each file's progress. One file per job, in the user's state
// folder ($XDG_STATE_HOME/zopra), named <job id>.status.
//
// Format, version 1. Text lines ending in LF; the fields of a line are
// separated by one TAB and the first field is the record's keyword. Readers
// skip lines starting with '#' and records they do not know.
//
//   zopra-job-status  1                    first line: the format and its version
//   kind       encode | decode
//   created    2025-06-01T14:03:22+02:00   when the program made the job
//   destination PATH                       the folder the results go to
//   pool       N                           files converted at a time
//   files      N                           how many files the job has
//   file       INDEX  SOURCE  TARGET       one per file, in the order they start;
//                                          INDEX is the file's place in the user's
//                                          selection (from 1), SOURCE its full
//                                          path, TARGET the result's name in the
//                                          destination
//   process    PID  PGID                   a run of the job begins: the script's
//                                          process id and process group (0 when
//                                          it does not lead a group of its own).
//                                          The program writes it before the script
//                                          starts; a script started in a terminal
//                                          or by hand writes its own. A new process
//                                          record starts the files over. A script
//                                          run by hand that finds its status file
//                                          gone writes the records above first.
//   begin                                  no earlier job of the user is running
//                                          any more: the files start
//   started    INDEX
//   done       INDEX                       the result has its name (and its tag)
//   failed     INDEX  REASON               the tool's last line of output, or the
//                                          guard that stopped the file
//   end        DONE  FAILED                the run tried every file
//   stopped    SIGNAL                      the run was stopped by a signal
//
// Fields may hold any byte but NUL, escaped so that a record stays one line:
// \\ for a backslash, \t, \n and \r, and \xHH for any other byte (writers use
// it for control bytes and bytes that are not UTF-8, and may use it for more).
// Every record is appended in one write, so records of files running side by
// side never mix; a reader that meets a line without its LF reads it again
// later.
//
// A running job holds a lock on its status file (flock) for as long as any
// process of it lives; a reader tests it without waiting. A status file whose
// lock is free and whose last run has no end or stopped record belongs to a
// job that was killed.
namespace zopra::jobs::status {

inline constexpr std::string_view kFormat = "zopra-job-status";
inline constexpr int kVersion = 1;

// One field, escaped as above: valid UTF-8 stays as it is.
std::string Escape(std::string_view bytes);
std::string Unescape(std::string_view field);

// One record line: |keyword|, then each field escaped, a TAB before each, LF.
std::string Line(std::string_view keyword, const std::vector<std::string>& fields = {});

struct Record {
  std::string keyword;
  std::vector<std::string> fields;  // unescaped
};

struct Reading {
  std::vector<Record> records;
  std::uint64_t next = 0;  // the offset after the last whole line read
};

// The whole lines of |text| as records; |next| counts the bytes they took.
Reading Parse(std::string_view text);
// The records of |statusFile| from byte |offset| on, at most |limit| bytes of
// them; no records (and |next| == |offset|) when the file cannot be read.
Reading Read(const std::string& statusFile, std::uint64_t offset,
             std::size_t limit = std::size_t{1} << 20);

enum class FileState { Waiting, Running, Done, Failed };

struct FileProgress {
  int index = 0;
  std::string source, target;
  FileState state = FileState::Waiting;
  std::string reason;
};

// A whole field as a number; nothing when it is not one.
std::optional<int> Number(std::string_view field);
// The folder part of a path that a record carries: "." when it has none.
std::string FolderOf(const std::string& path);

// What the records read so far say about a job; Apply() takes them one by
// one, as they are read.
struct Progress {
  std::string kind, created, destination;
  int pool = 0, count = 0;
  pid_t pid = 0, processGroup = 0;
  std::vector<FileProgress> files;  // in start order
  bool begun = false;
  bool finished = false;  // an end or stopped record closed the latest run
  bool stopped = false;
  int done = 0, failed = 0;

  void Apply(const Record& record);
  FileProgress* Find(int index);
};

}  // namespace zopra::jobs::status
