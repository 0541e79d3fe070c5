/*
 * Exercises sleep_until on the real clocks, so its time bounds are loose: one test lets deadlines
 * pass, the other raises the flag from a second thread during the sleep.
 */
#include "platform/sound/wake_flag.h"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace pc::sound {
namespace {

constexpr int64_t kMs = 1000000;

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

TEST(WakeFlag, SleepsToTheDeadlineWithoutSpinning) {
  WakeFlag flag;
  const int64_t deadline = monotonic_ns() + 200 * kMs;
  // This clock advances only while the thread runs, so a busy wait of 200 ms would break the 100
  // ms bound below.
  const int64_t cpu = thread_cpu_ns();
  EXPECT_FALSE(flag.sleep_until(deadline));
  EXPECT_GE(monotonic_ns(), deadline);
  EXPECT_LT(thread_cpu_ns() - cpu, 100 * kMs);
  // A deadline already gone returns at once.
  EXPECT_FALSE(flag.sleep_until(monotonic_ns() - 1000 * kMs));
}

TEST(WakeFlag, RaiseWakesTheSleeperAtOnceAndStaysUntilLowered) {
  WakeFlag flag;
  const int64_t far = monotonic_ns() + 20000 * kMs;
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag.raise();
  });
  EXPECT_TRUE(flag.sleep_until(far));
  raiser.join();
  // The raise comes after about 50 ms; waking with over 10 of the 20 seconds left shows it ended
  // the sleep.
  EXPECT_LT(monotonic_ns(), far - 10000 * kMs);
  // Raised before the sleep: no sleep at all.
  EXPECT_TRUE(flag.sleep_until(far));
  flag.lower();
  EXPECT_FALSE(flag.raised());
  EXPECT_FALSE(flag.sleep_until(monotonic_ns() + 10 * kMs));
}

}  // namespace
}  // namespace pc::sound
