#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace zopra::platform::process {
namespace {

// Under taskset or a container's cpuset a job's pool must not outnumber the
// processors it may use, however many the machine has.
TEST(OnlineProcessors, CountsOnlyTheProcessorsThisProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(OnlineProcessors(), CPU_COUNT(&before));

  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int counted = OnlineProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace zopra::platform::process
