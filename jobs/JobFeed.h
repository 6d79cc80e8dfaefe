#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a job window reads of one running job, a piece at a time.
namespace zopra::jobs {

enum class JobKind { Encode, Decode };

struct JobFile {
  std::string source;  // full paths
  std::string target;
};

struct JobHeader {
  JobKind kind = JobKind::Encode;
  std::int64_t startTime = 0;  // seconds since the epoch; 0 when unknown
  std::vector<JobFile> files;
  std::string destination;  // "" when the job did not say
};

struct JobRecord {
  // Begin: no earlier job is in the way any more. Stopped: the job was ended
  // by a signal, with the files that had no result.
  enum class Type { Begin, Started, Done, Failed, End, Stopped };
  Type type = Type::Started;
  int file = -1;          // index into the header's files; -1 for the job's own records
  std::string reason;     // why a file failed
  std::int64_t time = 0;  // seconds since the epoch; 0 when unknown
};

// What the job recorded since the last read.
struct JobNews {
  // On the read that completes it; again when the job is run once more,
  // which starts its files over.
  std::optional<JobHeader> header;
  std::vector<JobRecord> records;   // in the order written, after the header
};

struct JobOutput {
  std::string text;
  bool skipped = false;  // bytes before |text| were left out
};

class JobFeed {
 public:
  virtual ~JobFeed() = default;
  // Each call reads only what was written after the previous one.
  virtual void Read(JobNews& news) = 0;
  // The tools' output written since the last call, or the last |limit|
  // bytes of it when there is more.
  virtual JobOutput Output(std::size_t limit) = 0;
  // Whether any process of the job is still running.
  virtual bool Running() = 0;
  // Ends every process of the job; false when there was none to end.
  virtual bool Stop() = 0;
};

}  // namespace zopra::jobs
