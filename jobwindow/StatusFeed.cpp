#include "jobwindow/StatusFeed.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "jobs/JobFiles.h"
#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"
#include "platform/Files.h"

namespace zopra::jobwindow {
namespace {

using jobs::JobKind;
namespace status = jobs::status;

// Bytes of the status file taken per read, and reads per call at most: a
// header of ten thousand files takes a few.
constexpr std::size_t kStatusRead = 256 * 1024;
constexpr int kStatusReads = 64;
// The log is searched this much per call at most, so that a long history
// before the job's heading never holds the window up for long.
constexpr std::size_t kLogRead = 1 << 20;
constexpr int kLogReads = 8;

const char* LogName(JobKind kind) {
  return kind == JobKind::Encode ? jobs::kEncodeLog : jobs::kDecodeLog;
}

}  // namespace

StatusFeed::StatusFeed(jobs::JobHandle job, std::uint64_t logFrom)
    : job_(std::move(job)), logOffset_(logFrom) {}

void StatusFeed::Read(const EachRecord& each) {
  for (int round = 0; round < kStatusReads; ++round) {
    const status::Reading reading = status::Read(job_.statusFile, offset_, kStatusRead);
    if (reading.next == offset_) break;
    offset_ = reading.next;
    for (const status::Record& record : reading.records) each(record);
  }
}

std::uint64_t StatusFeed::LogSize(JobKind kind) {
  const std::string file = jobs::jobfiles::StateFolderPath() + "/" + LogName(kind);
  const auto part = platform::files::ReadPart(file, 0, 0);
  return part ? part->size : 0;
}

JobOutput StatusFeed::Output(JobKind kind, std::size_t limit) {
  JobOutput out;
  if (logDone_) return out;
  const std::string file = status::FolderOf(job_.statusFile) + "/" + LogName(kind);
  // The first line of each of the job's own headings starts so.
  const std::string heading =
      jobs::LogHeadingStart(kind == JobKind::Encode ? "encode" : "decode", job_.id);
  for (int round = 0; round < kLogReads && !logDone_; ++round) {
    const auto part = platform::files::ReadPart(file, logOffset_, std::max(limit, kLogRead));
    if (!part) break;
    if (part->size < logOffset_) {
      // The log was replaced: this job's part of it is gone.
      logDone_ = true;
      break;
    }
    const std::string_view bytes(part->bytes);
    std::size_t at = 0;
    for (std::size_t end; (end = bytes.find('\n', at)) != std::string_view::npos; at = end + 1) {
      const std::string_view line = bytes.substr(at, end - at + 1);
      if (line.rfind(jobs::kLogHeadingMark, 0) == 0) {
        const bool ours = line.rfind(heading, 0) == 0;
        if (!logFound_ && ours) {
          logFound_ = true;
        } else if (logFound_ && !ours) {
          // The next job's output.
          logDone_ = true;
          break;
        }
      }
      if (logFound_) out.text.append(line);
    }
    logOffset_ += at;
    if (out.text.size() > limit) {
      std::size_t cut = out.text.size() - limit;
      const std::size_t line = out.text.find('\n', cut);
      cut = line == std::string::npos ? cut : line + 1;
      out.text.erase(0, cut);
      out.skipped = true;
    }
    // Only whole lines are read; a line longer than a read is taken as it is.
    if (at == 0 && !bytes.empty() && !logDone_) {
      if (bytes.size() < std::max(limit, kLogRead)) break;
      if (logFound_) out.text.append(bytes);
      logOffset_ += bytes.size();
      continue;
    }
    if (logOffset_ >= part->size) break;
  }
  return out;
}

bool StatusFeed::Running() { return jobs::jobfiles::LockHeld(job_.statusFile).value_or(false); }

bool StatusFeed::Stop() { return jobs::StopJob(job_); }

}  // namespace zopra::jobwindow
