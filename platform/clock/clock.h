#pragma once
// The PC's time of day: a count of 18.2065 Hz ticks since local midnight. The programs read
// seconds as ticks x 0.054925493 in single precision, so the value changes only at a tick.
#include <cstdint>

namespace pc {

constexpr double kTicksPerSecond = 1193180.0 / 65536.0;  // 18.2065 Hz
constexpr float kSecondsPerTick = 0.054925493f;
constexpr uint32_t kTicksPerDay = 0x1800B0;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic microseconds since an arbitrary start; used for pauses and timeouts.
  virtual int64_t monotonic_us() = 0;
  // Microseconds since local midnight (0 .. 86400e6).
  virtual int64_t day_us() = 0;
  // Sleep (or, for the fake clock, advance) until monotonic_us() >= t.
  virtual void sleep_until_us(int64_t t) = 0;

  uint32_t ticks();
  float seconds() { return static_cast<float>(ticks()) * kSecondsPerTick; }
  // Monotonic time at which the tick count next changes.
  int64_t next_tick_us();
};

// Seconds since local midnight for a real time, as localtime_r gives them, without asking
// the time zone at every tick: a stretch of seconds whose offset to the time of day stays
// the same is remembered and looked up again at midnight, after an hour at most, and at
// the first second of the stretch where the offset changes (daylight saving, a leap
// second). Not for use by two threads at once.
class LocalDay {
 public:
  int64_t seconds(int64_t epoch_s);

 private:
  void renew(int64_t epoch_s);
  int64_t from_ = 0;  // the stretch [from_, until_) of epoch seconds ...
  int64_t until_ = 0;
  int64_t base_ = 0;  // ... whose first second is base_ seconds after local midnight
};

// Real time: CLOCK_MONOTONIC for sleeping, local time for the time of day.
class SystemClock : public Clock {
 public:
  int64_t monotonic_us() override;
  int64_t day_us() override;
  void sleep_until_us(int64_t t) override;

 private:
  LocalDay local_;
};

// Time that moves only when someone waits: waits end at once with the clock advanced.
class FakeClock : public Clock {
 public:
  explicit FakeClock(int64_t start_day_us = 12LL * 3600 * 1000000) : day0_(start_day_us) {}
  int64_t monotonic_us() override { return now_; }
  int64_t day_us() override { return (day0_ + now_) % (86400LL * 1000000); }
  void sleep_until_us(int64_t t) override {
    if (t > now_) now_ = t;
  }
  void advance_us(int64_t d) { now_ += d; }

 private:
  int64_t day0_;
  int64_t now_ = 0;
};

}  // namespace pc
