#include "jobs/StatusFeed.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "jobs/JobStatus.h"
#include "jobs/Jobs.h"
#include "jobs/ShWriter.h"
#include "platform/Files.h"
#include "platform/JobFiles.h"

namespace zopra::jobs {
namespace {

// Bytes of the status file taken per read, and reads per call at most: a
// header of ten thousand files takes a few.
constexpr std::size_t kStatusRead = 256 * 1024;
constexpr int kStatusReads = 64;
// The log is searched this much per call at most, so that a long history
// before the job's heading never holds the window up for long.
constexpr std::size_t kLogRead = 1 << 20;
constexpr int kLogReads = 8;

constexpr std::size_t kReserveAtMost = 1 << 16;

int Number(std::string_view text) { return status::Number(text).value_or(-1); }

bool Encoding(const JobHandle& job) { return job.id.rfind("dec", 0) != 0; }

std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int yoe = year - static_cast<int>(era * 400);
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

StatusFeed::StatusFeed(JobHandle job, std::uint64_t logFrom)
    : job_(std::move(job)), logOffset_(logFrom) {}

std::int64_t StatusFeed::ParseTime(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM.
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
      text[13] != ':' || text[16] != ':') {
    return 0;
  }
  const std::string_view t(text);
  const int year = Number(t.substr(0, 4)), month = Number(t.substr(5, 2)),
            day = Number(t.substr(8, 2)), hour = Number(t.substr(11, 2)),
            minute = Number(t.substr(14, 2)), second = Number(t.substr(17, 2));
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return 0;
  }
  int offset = 0;
  const std::string_view zone = t.substr(19);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return 0;
    const int hours = Number(zone.substr(1, 2)), minutes = Number(zone.substr(4, 2));
    if (hours < 0 || minutes < 0) return 0;
    offset = (hours * 60 + minutes) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

void StatusFeed::Read(JobNews& news) {
  for (int round = 0; round < kStatusReads; ++round) {
    const status::Reading reading = status::Read(job_.statusFile, offset_, kStatusRead);
    if (reading.next == offset_) break;
    offset_ = reading.next;
    for (const status::Record& record : reading.records) Take(record.keyword, record.fields, news);
  }
}

void StatusFeed::Record(JobNews& news, JobRecord::Type type, const std::string& index,
                        std::string reason) {
  const auto row = row_.find(Number(index));
  if (row == row_.end()) return;
  news.records.push_back({type, row->second, std::move(reason), 0});
  activity_ = true;
}

void StatusFeed::Take(const std::string& keyword, const std::vector<std::string>& fields,
                      JobNews& news) {
  static const std::string kNone;
  const auto field = [&](std::size_t i) -> const std::string& {
    return i < fields.size() ? fields[i] : kNone;
  };
  if (!valid_) {
    // Anything but a status file of ours shows nothing.
    valid_ = keyword == status::kFormat;
    return;
  }
  if (!headerDone_) {
    if (keyword == "kind") {
      header_.kind = field(0) == "decode" ? JobKind::Decode : JobKind::Encode;
    } else if (keyword == "created") {
      header_.startTime = ParseTime(field(0));
    } else if (keyword == "destination") {
      header_.destination = field(0);
    } else if (keyword == "files") {
      expected_ = Number(field(0));
      // A damaged count must not take the memory a real one would.
      if (expected_ > 0) {
        header_.files.reserve(std::min<std::size_t>(expected_, kReserveAtMost));
        row_.reserve(std::min<std::size_t>(expected_, kReserveAtMost));
      }
    } else if (keyword == "file") {
      // Places in the selection run from 1 to the count.
      const int index = Number(field(0));
      if (index >= 1 && index <= expected_) {
        row_[index] = static_cast<int>(header_.files.size());
        header_.files.push_back({field(1), platform::files::Join(header_.destination, field(2))});
      }
    }
    if (expected_ >= 0 && static_cast<int>(header_.files.size()) >= expected_) {
      headerDone_ = true;
      news.header = header_;
    }
    return;
  }
  if (keyword == "process") {
    // The job runs again: its files start over, and what this read took of
    // the run before no longer counts.
    if (activity_) {
      news.header = header_;
      news.records.clear();
      activity_ = false;
    }
  } else if (keyword == "begin") {
    news.records.push_back({JobRecord::Type::Begin, -1, {}, 0});
    activity_ = true;
  } else if (keyword == "started") {
    Record(news, JobRecord::Type::Started, field(0));
  } else if (keyword == "done") {
    Record(news, JobRecord::Type::Done, field(0));
  } else if (keyword == "failed") {
    Record(news, JobRecord::Type::Failed, field(0), field(1));
  } else if (keyword == "end") {
    news.records.push_back({JobRecord::Type::End, -1, {}, 0});
    activity_ = true;
  } else if (keyword == "stopped") {
    news.records.push_back({JobRecord::Type::Stopped, -1, {}, 0});
    activity_ = true;
  }
}

std::uint64_t StatusFeed::LogSize(JobKind kind) {
  const std::string file = platform::jobfiles::StateFolderPath() + "/" +
                           (kind == JobKind::Encode ? kEncodeLog : kDecodeLog);
  const auto part = platform::files::ReadPart(file, 0, 0);
  return part ? part->size : 0;
}

std::string StatusFeed::LogFile() const {
  return status::FolderOf(job_.statusFile) + "/" + (Encoding(job_) ? kEncodeLog : kDecodeLog);
}

JobOutput StatusFeed::Output(std::size_t limit) {
  JobOutput out;
  if (logDone_) return out;
  const std::string file = LogFile();
  // The first line of each of the job's own headings starts so.
  const std::string heading = LogHeadingStart(Encoding(job_) ? "encode" : "decode", job_.id);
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
      if (line.rfind(kLogHeadingMark, 0) == 0) {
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

bool StatusFeed::Running() {
  return platform::jobfiles::LockHeld(job_.statusFile).value_or(false);
}

bool StatusFeed::Stop() { return StopJob(job_); }

}  // namespace zopra::jobs
