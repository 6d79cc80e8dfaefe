#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/JobStatus.h"
#include "jobwindow/JobFeed.h"

namespace zopra::testing {

// The head of a status file: the job and its files, in start order.
struct Listing {
  struct File {
    std::string source;  // full path
    std::string target;  // the result's name in the destination
  };
  jobs::JobKind kind = jobs::JobKind::Encode;
  std::int64_t created = 0;  // seconds since the epoch
  std::string destination;
  std::vector<File> files;

  // As the program writes them; file N of the selection is row N - 1.
  std::vector<jobs::status::Record> Records() const {
    char time[32];
    const time_t seconds = static_cast<time_t>(created);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::vector<jobs::status::Record> records = {
        {std::string(jobs::status::kFormat), {"1"}},
        {"kind", {kind == jobs::JobKind::Encode ? "encode" : "decode"}},
        {"created", {time}},
        {"destination", {destination}},
        {"files", {std::to_string(files.size())}},
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
      records.push_back({"file", {std::to_string(i + 1), files[i].source, files[i].target}});
    }
    records.push_back({"process", {"4242", "4242"}});
    return records;
  }
};

// The job as far as the test has told it. Each read takes everything told
// since the one before, the listing first; the window owns the feed, the
// test keeps this.
struct Told {
  std::optional<Listing> header;
  std::vector<jobs::status::Record> records;
  std::string output;
  std::size_t outputRead = 0;
  bool running = true;
  bool stoppable = true;  // what Stop reports
  int reads = 0, outputCalls = 0, stops = 0;

  // A record of the run: "begin", "end", "stopped", or "started", "done" or
  // "failed" of the file in |row|.
  void Record(const std::string& keyword, int row = -1, std::string reason = {}) {
    std::vector<std::string> fields;
    if (row >= 0) fields.push_back(std::to_string(row + 1));
    if (!reason.empty()) fields.push_back(std::move(reason));
    records.push_back({keyword, std::move(fields)});
  }
};

class ToldFeed : public jobwindow::JobFeed {
 public:
  explicit ToldFeed(std::shared_ptr<Told> told) : told_(std::move(told)) {}
  void Read(const EachRecord& each) override {
    ++told_->reads;
    std::vector<jobs::status::Record> records;
    if (told_->header) records = told_->header->Records();
    told_->header.reset();
    records.insert(records.end(), told_->records.begin(), told_->records.end());
    told_->records.clear();
    for (const auto& record : records) each(record);
  }
  jobwindow::JobOutput Output(jobs::JobKind, std::size_t limit) override {
    ++told_->outputCalls;
    jobwindow::JobOutput out;
    std::size_t from = told_->outputRead;
    if (told_->output.size() - from > limit) {
      from = told_->output.size() - limit;
      out.skipped = true;
    }
    out.text = told_->output.substr(from);
    told_->outputRead = told_->output.size();
    return out;
  }
  bool Running() override { return told_->running; }
  bool Stop() override {
    ++told_->stops;
    return told_->stoppable;
  }

 private:
  std::shared_ptr<Told> told_;
};

// |files| files of the kind, "song 1.wav" and on, from /music/wav into /music/mp3.
inline Listing Header(int files, jobs::JobKind kind = jobs::JobKind::Encode,
                      std::int64_t start = 1000) {
  Listing header{kind, start, "/music/mp3", {}};
  for (int i = 0; i < files; ++i) {
    const std::string name = "song " + std::to_string(i + 1);
    header.files.push_back({"/music/wav/" + name + ".wav", name + ".mp3"});
  }
  return header;
}

}  // namespace zopra::testing
