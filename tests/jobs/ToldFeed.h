#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/JobFeed.h"

namespace zopra::testing {

// The job as far as the test has told it. Each read takes everything told
// since the one before; the window owns the feed, the test keeps this.
struct Told {
  std::optional<jobs::JobHeader> header;
  std::vector<jobs::JobRecord> records;
  std::string output;
  std::size_t outputRead = 0;
  bool running = true;
  bool stoppable = true;  // what Stop reports
  int reads = 0, outputCalls = 0, stops = 0;

  void Record(jobs::JobRecord::Type type, int file = -1, std::string reason = {},
              std::int64_t time = 0) {
    records.push_back({type, file, std::move(reason), time});
  }
};

class ToldFeed : public jobs::JobFeed {
 public:
  explicit ToldFeed(std::shared_ptr<Told> told) : told_(std::move(told)) {}
  void Read(jobs::JobNews& news) override {
    ++told_->reads;
    news.header = std::move(told_->header);
    told_->header.reset();
    news.records = std::move(told_->records);
    told_->records.clear();
  }
  jobs::JobOutput Output(std::size_t limit) override {
    ++told_->outputCalls;
    jobs::JobOutput out;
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
inline jobs::JobHeader Header(int files, jobs::JobKind kind = jobs::JobKind::Encode,
                              std::int64_t start = 1000) {
  jobs::JobHeader header{kind, start, {}, {}};
  for (int i = 0; i < files; ++i) {
    const std::string name = "song " + std::to_string(i + 1);
    header.files.push_back({"/music/wav/" + name + ".wav", "/music/mp3/" + name + ".mp3"});
  }
  return header;
}

}  // namespace zopra::testing
