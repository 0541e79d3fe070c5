#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace pc {
namespace {

int64_t reference_seconds(int64_t epoch_s) {
  time_t secs = static_cast<time_t>(epoch_s);
  tm local{};
  localtime_r(&secs, &local);
  return static_cast<int64_t>(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec;
}

class WithZone {
 public:
  explicit WithZone(const std::string& tz) {
    const char* was = std::getenv("TZ");
    had_ = was != nullptr;
    if (had_) old_ = was;
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }
  ~WithZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Zones with daylight saving at whole hours, at odd seconds, south of the equator, a
// half-hour offset without changes, and (where the zone files are installed) leap seconds.
// Each with the changes of its offset in the two years tested.
struct Zone {
  std::string tz;
  int changes;
};
std::vector<Zone> zones() {
  std::vector<Zone> z = {{"CET-1CEST,M3.5.0,M10.5.0/3", 4},
                         {"AAA3:17BBB,M3.2.0/2:30:17,M11.1.0/1:00:05", 4},
                         {"NZST-12NZDT,M9.5.0,M4.1.0/3", 4},
                         {"<+0530>-5:30", 0},
                         {"UTC0", 0}};
  if (std::filesystem::exists("/usr/share/zoneinfo/right/UTC")) z.push_back({"right/UTC", 2});
  return z;
}

// From 2015-06-01: covers changes both ways and the leap second at the end of 2016.
constexpr int64_t kStart = 1433116800;
constexpr int64_t kSpan = 2LL * 366 * 86400;

TEST(LocalDay, MatchesLocalTimeOverTwoYears) {
  for (const auto& [tz, expected_changes] : zones()) {
    SCOPED_TRACE(tz);
    WithZone zone(tz);
    LocalDay day;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int64_t> step(1, 4000);
    int64_t prev = kStart;
    int changes = 0;
    for (int64_t t = kStart; t < kStart + kSpan; t += step(rng)) {
      ASSERT_EQ(day.seconds(t), reference_seconds(t)) << "at " << t;
      // Where the offset changed since the last sample (midnight aside), walk the gap
      // second by second.
      int64_t moved = reference_seconds(t) - reference_seconds(prev);
      if (moved != t - prev && moved + 86400 != t - prev) {
        ++changes;
        LocalDay walk;
        for (int64_t u = prev; u <= t; ++u) ASSERT_EQ(walk.seconds(u), reference_seconds(u)) << "at " << u;
      }
      prev = t;
    }
    EXPECT_EQ(changes, expected_changes);
  }
}

TEST(LocalDay, MidnightAndTheClockSetBack) {
  WithZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  LocalDay day;
  // 2020-03-29 00:00 local is 1585436400; daylight saving starts at 02:00 that night.
  const int64_t midnight = 1585436400;
  const std::vector<int64_t> times = {midnight - 2,        midnight - 1,          midnight,
                                      midnight + 1,        midnight + 3599,       midnight + 7199,
                                      midnight + 7200,     midnight + 7201,       midnight - 86400,
                                      midnight + 7200 - 1, midnight + 10 * 86400, midnight};
  for (int64_t t : times) EXPECT_EQ(day.seconds(t), reference_seconds(t)) << "at " << t;
  EXPECT_EQ(day.seconds(midnight - 1), 86399);
  EXPECT_EQ(day.seconds(midnight), 0);
  EXPECT_EQ(day.seconds(midnight + 7200), 3 * 3600);  // 02:00 is already 03:00
}

TEST(SystemClock, DayAgreesWithLocalTime) {
  SystemClock clock;
  for (int i = 0; i < 3; ++i) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    int64_t day = clock.day_us();
    clock_gettime(CLOCK_REALTIME, &after);
    int64_t lo = reference_seconds(before.tv_sec), hi = reference_seconds(after.tv_sec);
    if (hi < lo) continue;  // midnight in between
    EXPECT_GE(day / 1000000, lo);
    EXPECT_LE(day / 1000000, hi);
  }
}

}  // namespace
}  // namespace pc
