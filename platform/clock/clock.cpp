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
  while (static_cast<int64_t>(static_cast<double>(at) * kTicksPerSecond / 1e6) < static_cast<int64_t>(t))
    ++at;
  return monotonic_us() + (at - day);
}

int64_t SystemClock::monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

int64_t local_seconds(int64_t epoch_s) {
  time_t secs = static_cast<time_t>(epoch_s);
  tm local{};
  localtime_r(&secs, &local);
  return static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
}

// Longest stretch trusted without asking again: no zone changes its offset twice in an hour.
constexpr int64_t kLongestStretchS = 3600;

}  // namespace

int64_t LocalDay::seconds(int64_t epoch_s) {
  // Outside the stretch also when the real-time clock was set back.
  if (epoch_s < from_ || epoch_s >= until_) renew(epoch_s);
  return base_ + (epoch_s - from_);
}

void LocalDay::renew(int64_t epoch_s) {
  from_ = epoch_s;
  base_ = local_seconds(epoch_s);
  // Up to midnight; a leap second (23:59:60) is a stretch of its own.
  int64_t end = epoch_s + std::clamp<int64_t>(86400 - base_, 1, kLongestStretchS);
  auto agrees = [this](int64_t t) { return local_seconds(t) == base_ + (t - from_); };
  if (!agrees(end - 1)) {
    // The offset changes inside: find its first second (agrees at lo, not at hi).
    int64_t lo = epoch_s, hi = end - 1;
    while (hi - lo > 1) {
      int64_t mid = lo + (hi - lo) / 2;
      (agrees(mid) ? lo : hi) = mid;
    }
    end = hi;
  }
  until_ = end;
}

int64_t SystemClock::day_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return local_.seconds(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SystemClock::sleep_until_us(int64_t t) {
  timespec ts{};
  ts.tv_sec = t / 1000000;
  ts.tv_nsec = (t % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

}  // namespace pc
