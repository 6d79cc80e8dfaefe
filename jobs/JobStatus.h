#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
//   file       INDEX  SOURCE  TARGET  BYTES  one per file, in the order they start;
//                                          INDEX is the file's place in the user's
//                                          selection (from 1), SOURCE its full
//                                          path, TARGET the result's name in the
//                                          destination, BYTES the source's size
//                                          when the job was made (may be missing)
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
//   progress   INDEX  DONE  TOTAL          written by the tool while it works, a
//                                          few times a second: the milliseconds
//                                          of sound it has read and the file's
//                                          whole length (0 when it is not known)
//   done       INDEX                       the result has its name (and its tag)
//   failed     INDEX  REASON               the tool's last line of output, or the
//                                          guard that stopped the file; after the
//                                          result has its name, why its tag could
//                                          not be written (the result stays)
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
namespace zopra::jobs {

// What a job does with its files, as its kind record says.
enum class JobKind { Encode, Decode };

}  // namespace zopra::jobs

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

// A whole field as a decimal int; nothing when it is not one.
std::optional<int> ParseInt(std::string_view field);
std::optional<std::int64_t> ParseInt64(std::string_view field);
// "2025-06-01T14:03:22+02:00", as a created record gives it, in seconds
// since the epoch; 0 when it is not such a time.
std::int64_t ParseTime(std::string_view text);
// The folder part of a path that a record carries: "." when it has none.
std::string FolderOf(const std::string& path);

enum class FileState { Waiting, Running, Done, Failed, Stopped };

struct FileProgress {
  int index = 0;       // the file's place in the selection, from 1
  std::string source;  // full path
  std::string target;  // the result's name in the destination
  FileState state = FileState::Waiting;
  std::string reason;  // why it failed
  std::uint64_t bytes = 0;  // the source's size; 0 when not known
  // What the tool last said of its sound, in milliseconds; 0 when nothing.
  std::int64_t doneMs = 0, totalMs = 0;
};

// What one record changed in a job's progress.
struct Change {
  enum class What {
    None,   // nothing: a record of no file of the job, one that changes no state,
            // or one after the run's end
    Files,  // the list of files is whole, or starts over for a run again:
            // every file waits
    Begun,  // the begin record: no earlier job is in the way any more
    File,   // the state of the file in |row|
    Ended,  // an end or stopped record closed the run; a stop leaves every
            // file without a result stopped
  };
  What what = What::None;
  int row = -1;  // the file's place in |files|
};

// What the records read so far say about a job; Apply() takes them one by
// one, as they are read. Records before the format's first line are not
// taken, nor records of the job's head once its list of files is whole,
// records of files before it is, or, after the run's end, any record but the
// process record of a new run.
struct Progress {
  bool ours = false;  // the format's first line was read
  JobKind kind = JobKind::Encode;
  std::int64_t created = 0;  // seconds since the epoch; 0 when unknown
  std::string destination;
  int pool = 0;
  int count = -1;  // what the files record says; -1 before it, or when it is no number
  pid_t pid = 0, processGroup = 0;
  std::vector<FileProgress> files;  // in start order
  // The latest run's turn came: a begin record, or a record of one of its files.
  bool begun = false;
  // An end or stopped record closed the latest run, or StopRest() found it over.
  bool finished = false;
  bool stopped = false;  // a signal stopped the latest run
  // The files in each state in the latest run; |halted| counts the stopped ones.
  int waiting = 0, running = 0, done = 0, failed = 0, halted = 0;

  Change Apply(const Record& record);
  // The job's processes are gone without a last record: every file without
  // a result was stopped, and the run is over.
  void StopRest();

  // Every file the files record announced is listed.
  bool Listed() const { return count >= 0 && static_cast<int>(files.size()) >= count; }
  // The file at |index| in the selection; nullptr when the job has none there.
  FileProgress* Find(int index);
  // The result's full path: the destination joined with its name.
  std::string TargetPath(const FileProgress& file) const;
  // How much of the job's sound is through, from 0 to 1: a file with a
  // result counts whole, a working one as far as its tool has read, a
  // stopped one not at all. A file whose length is not known yet weighs what
  // its size says at the rate of the files whose lengths are known.
  double Fraction() const;
  // How far a working file has got, from 0 to 1; nullopt when its tool says
  // nothing of it.
  static std::optional<double> FileFraction(const FileProgress& file);

 private:
  // False when |record| is none of the job's head.
  bool ApplyHead(const Record& record);
  Change ApplyRun(const Record& record);
  int& Counter(FileState state);
  void Set(FileProgress& file, FileState state, std::string reason = {});
  std::unordered_map<int, int> rows_;  // place in the selection -> place in |files|
};

}  // namespace zopra::jobs::status
