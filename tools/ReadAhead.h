#pragma once
// A source decoded a few blocks ahead of its consumer, in a thread of its
// own, so that decoding one block and encoding the one before run on two
// cores at once. It holds a fixed ring of blocks, so its memory stays the
// same whatever the source's length.
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tools/Source.h"

namespace zopra::source {

class ReadAhead {
 public:
  // Reads SOURCE, which from then on only the reader's thread uses; with
  // AHEAD false there is no such thread and each Next reads SOURCE itself.
  ReadAhead(Source& source, bool ahead);
  // Stops the reader and waits for it.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  const Format& format() const { return format_; }
  int BlockChannels() const { return blockChannels_; }
  // The next block, the caller's to change until its next call; nullptr at
  // the end of the sound, or on an error, which Problem() then gives.
  Block* Next();
  // Why the sound ended early, once Next has given nullptr; "" when it did
  // not.
  const std::string& Problem() const;
  // Ends the reader at once if it waits for room, else after the block it
  // decodes, and waits for it; Next gives nothing after. Safe to repeat.
  void Stop();

 private:
  static constexpr int kSlots = 8;

  void Read();
  int Held() const;
  bool WaitForRoom();
  void Publish(bool more);

  Source& source_;
  const bool ahead_;
  const Format format_;
  const int blockChannels_;
  Block slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable room_, filled_;
  // The consumer holds the block at taken_ until its next call and may take
  // the ready_ blocks after it; the reader fills the one after those.
  // Guarded by mutex_, as are ended_, stopping_ and problem_.
  int taken_ = -1;
  int ready_ = 0;
  bool ended_ = false;
  bool stopping_ = false;
  std::string problem_;
  std::thread reader_;
};

}  // namespace zopra::source
