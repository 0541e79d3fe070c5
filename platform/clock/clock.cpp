#include "platform/clock/clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>

namespace pc {

uint32_t Clock::ticks() {
  // The BIOS count runs 0 .. 1800AFh and starts again at midnight; the last fraction of a
  // tick before midnight still reads 1800AFh.
  auto t = static_cast<uint32_t>(static_cast<double>(day_us()) * kTicksPerSecond / 1e6);
  return std::min(t, kTicksPerDay - 1);
}

int64_t Clock::next_tick_us() {
  int64_t day = day_us();
  double t = std::floor(static_cast<double>(day) * kTicksPerSecond / 1e6) + 1.0;
  if (t >= kTicksPerDay) return monotonic_us() + (86400LL * 1000000 - day);
  int64_t at = static_cast<int64_t>(std::ceil(t * 1e6 / kTicksPerSecond));
  // Guard against rounding landing on the same tick.
  while (static_cast<int64_t>(static_cast<double>(at) * kTicksPerSecond / 1e6) < static_cast<int64_t>(t)) ++at;
  return monotonic_us() + (at - day);
}

int64_t SystemClock::monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int64_t SystemClock::day_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  return (static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec) * 1000000 +
         ts.tv_nsec / 1000;
}

void SystemClock::sleep_until_us(int64_t t) {
  timespec ts{};
  ts.tv_sec = t / 1000000;
  ts.tv_nsec = (t % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace pc
