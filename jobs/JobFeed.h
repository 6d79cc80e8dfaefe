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
};

struct JobRecord {
  enum class Type { Started, Done, Failed, End };
  Type type = Type::Started;
  int file = -1;          // index into the header's files; -1 for End
  std::string reason;     // why a file failed
  std::int64_t time = 0;  // seconds since the epoch; 0 when unknown
};

// What the job recorded since the last read.
struct JobNews {
  std::optional<JobHeader> header;  // on the read that completes it, once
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
