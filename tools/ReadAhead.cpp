#include "tools/ReadAhead.h"

namespace zopra::source {

ReadAhead::ReadAhead(Source& source, bool ahead)
    : source_(source),
      ahead_(ahead),
      format_(source.format()),
      blockChannels_(source.BlockChannels()) {
  if (ahead) reader_ = std::thread(&ReadAhead::Read, this);
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_one();
  if (reader_.joinable()) reader_.join();
}

const std::string& ReadAhead::Problem() const { return ahead_ ? problem_ : source_.Problem(); }

Block* ReadAhead::Next() {
  if (!ahead_) return !stopping_ && source_.Read(&slots_[0]) ? &slots_[0] : nullptr;
  std::unique_lock lock(mutex_);
  // The block the caller had goes back; until the next one is ready its
  // place still counts as taken.
  taken_ = (taken_ + 1) % kSlots;
  filled_.wait(lock, [this] { return ready_ > 0 || ended_ || stopping_; });
  if (ready_ == 0 || stopping_) return nullptr;
  --ready_;
  if (Held() <= kSlots / 2) room_.notify_one();
  return &slots_[taken_];
}

int ReadAhead::Held() const { return ready_ + (taken_ >= 0 ? 1 : 0); }

// Waits until a block is free; false when the reader is to stop. Once the
// ring is full the reader sleeps until half of it is free, so that it wakes
// once for several blocks rather than once for each.
bool ReadAhead::WaitForRoom() {
  std::unique_lock lock(mutex_);
  if (Held() == kSlots) room_.wait(lock, [this] { return stopping_ || Held() <= kSlots / 2; });
  return !stopping_;
}

void ReadAhead::Publish(bool more) {
  {
    const std::lock_guard lock(mutex_);
    if (more) {
      ++ready_;
    } else {
      ended_ = true;
      problem_ = source_.Problem();
    }
  }
  filled_.notify_one();
}

void ReadAhead::Read() {
  for (int at = 0;; at = (at + 1) % kSlots) {
    if (!WaitForRoom()) return;
    // The block at AT is neither held nor ready, so it is the reader's alone.
    const bool more = source_.Read(&slots_[at]);
    Publish(more);
    if (!more) return;
  }
}

}  // namespace zopra::source
