#include "platform/machine.h"

#include <gtest/gtest.h>

#include "testkit/harness.h"

namespace pc {
namespace {

TEST(Clock, FourSecondWaitEndsAtThe73rdTick) {
  // A wait of the programs' kind: poll the clock value until it has moved on by 4 s.
  FakeClock clock(10LL * 3600 * 1000000 + 123457);
  ScriptedPresenter presenter(clock);
  Machine m(clock, presenter);
  uint32_t t0 = clock.ticks();
  int64_t start = clock.monotonic_us();
  float end = m.timer() + 4.0f;
  while (m.timer() < end) m.wait_tick();
  EXPECT_EQ(clock.ticks() - t0, 73u);
  EXPECT_GE(clock.monotonic_us() - start, 3950000);
}

TEST(Clock, ValueChangesOnlyAtTicks) {
  FakeClock clock(0);
  uint32_t last = clock.ticks();
  int changes = 0;
  for (int i = 0; i < 1000000; i += 1000) {
    clock.advance_us(1000);
    float s = clock.seconds();
    if (clock.ticks() != last) {
      ++changes;
      last = clock.ticks();
    }
    EXPECT_FLOAT_EQ(s, static_cast<float>(clock.ticks()) * kSecondsPerTick);
  }
  EXPECT_EQ(changes, 18);  // 18.2 ticks in one second
}

TEST(Clock, NextTickIsTheBoundary) {
  FakeClock clock(5000000);
  for (int i = 0; i < 50; ++i) {
    uint32_t t = clock.ticks();
    int64_t next = clock.next_tick_us();
    clock.sleep_until_us(next - 1);
    EXPECT_EQ(clock.ticks(), t);
    clock.sleep_until_us(next);
    EXPECT_EQ(clock.ticks(), t + 1);
  }
}

TEST(Clock, CountStopsAt1800AFhAndRestartsAtMidnight) {
  // Tick 1800AFh begins 57.1 ms before midnight; the count would reach 1800B0h 2.1 ms
  // before it and is held at 1800AFh instead, so that tick's next boundary is midnight.
  constexpr int64_t kDay = 86400LL * 1000000;
  struct Case {
    int64_t day_us;
    uint32_t ticks;
    int64_t next_day_us;
  } cases[] = {
      {86399888004, 0x1800AE, 86399942929}, {86399942929, 0x1800AF, kDay},
      {86399997854, 0x1800AF, kDay},        {86399997855, 0x1800AF, kDay},  // the hold
      {kDay - 1, 0x1800AF, kDay},
  };
  for (const auto& c : cases) {
    FakeClock at(c.day_us);
    EXPECT_EQ(at.ticks(), c.ticks) << c.day_us;
    EXPECT_EQ(at.next_tick_us() - at.monotonic_us(), c.next_day_us - c.day_us) << c.day_us;
    EXPECT_LT(at.seconds(), 86400.0f);
  }
  FakeClock clock(86400LL * 1000000 - 120000);
  while (clock.day_us() > 1000) {
    EXPECT_LE(clock.ticks(), kTicksPerDay - 1);
    EXPECT_LT(clock.seconds(), 86400.0f);
    clock.sleep_until_us(clock.next_tick_us());
  }
  EXPECT_EQ(clock.ticks(), 0u);
  EXPECT_EQ(clock.day_us(), 0);
}

TEST(Keyboard, TrapTakesKeyOutWhileOnAndRunsAtBoundary) {
  TestMachine t;
  int runs = 0;
  t.m.keyboard.set_trap(key::kF1, [&] {
    ++runs;
    t.m.boundary();  // no re-entry
  });
  t.m.keyboard.trap_on(key::kF1);
  t.m.keyboard.arrive(key::kF1);
  t.m.keyboard.arrive(key::kF1);
  t.m.keyboard.arrive("a");
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(t.m.read_key(), "a");  // a key call is a boundary: both presses handled
  EXPECT_EQ(runs, 2);
  t.m.keyboard.trap_off(key::kF1);
  t.m.keyboard.arrive(key::kF1);
  EXPECT_EQ(t.m.read_key(), key::kF1);
  EXPECT_EQ(runs, 2);
}

TEST(Keyboard, WaitCharGivesZeroThenScanCode) {
  TestMachine t;
  t.keys({key::kF1, "x"});
  EXPECT_EQ(t.m.wait_char(), 0);
  EXPECT_EQ(t.m.wait_char(), 59);
  EXPECT_EQ(t.m.wait_char(), 'x');
}

TEST(Keyboard, IdlePollingSleepsUntilTheNextTick) {
  TestMachine t;
  int64_t start = t.clock.monotonic_us();
  int polls = 0;
  while (t.clock.monotonic_us() - start < 1000000) {
    EXPECT_EQ(t.m.read_key(), "");
    ++polls;
  }
  // Without the idle sleep a fake clock would never move; with it, about two polls a tick.
  EXPECT_LE(polls, 2 * 19 + 2);
}

TEST(Keyboard, TimedScriptKeyArrivesAtItsTime) {
  TestMachine t;
  t.presenter.script_at(2000000, "q");
  std::string k;
  while ((k = t.m.read_key()).empty()) {}
  EXPECT_EQ(k, "q");
  EXPECT_GE(t.clock.monotonic_us(), 2000000);
  EXPECT_LT(t.clock.monotonic_us(), 2100000);
}

TEST(Keyboard, ExhaustedScriptStopsTheRun) {
  TestMachine t;
  t.presenter.idle_limit_us = 5000000;
  EXPECT_THROW(
      {
        for (;;) t.m.wait_char();
      },
      ScriptExhausted);
}

TEST(Harness, ProgramEndGivesStatus) {
  TestMachine t;
  EXPECT_EQ(run_flow(t.m, [](Machine&) { throw ProgramEnd{3}; }), 3);
  EXPECT_EQ(run_flow(t.m, [](Machine&) {}), 0);
}

TEST(VideoMemory, ModeSetClearsAndKeepsSize) {
  VideoMemory v;
  v.put(3, 4, 'X', 0x4E);
  v.set_mode(50);
  EXPECT_EQ(v.rows(), 50);
  EXPECT_EQ(v.ch(3, 4), ' ');
  EXPECT_EQ(v.attr(49, 79), 0x07);
  EXPECT_EQ(VideoMemory::offset(203, 79), (203 * 80 + 79) * 2);
  EXPECT_LT(VideoMemory::offset(205, 0), VideoMemory::kBytes);  // wraps inside 32 KB
}

}  // namespace
}  // namespace pc
