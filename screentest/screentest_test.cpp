#include "screentest/screentest.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "testkit/harness.h"
#include "platform/terminal/terminal_presenter.h"

namespace pc {
namespace {

TEST(Screentest, ShowsEveryGlyphAndPrintsKeyCodes) {
  TestMachine t;
  bool checked = false;
  // Look at the screen while the test still waits for keys.
  t.presenter.script(key::kF1);
  t.presenter.script("a");
  t.presenter.script(key::kEsc);
  t.presenter.script("7");  // breaks the Esc pair
  t.presenter.script(key::kEsc);
  t.m.keyboard.set_trap(key::kF2, [&] {
    EXPECT_EQ(t.row(21).substr(0, 14), "Last key: 27  ");
    EXPECT_NE(t.row(22).find("0 59, 97, 27, 55, 27"), std::string::npos) << t.row(22);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(t.ch(3 + b / 16, 4 + 2 * (b % 16)), b);
    EXPECT_EQ(t.attr(3 + 1, 37 + 2 + 4), 0x14);         // blue on red
    EXPECT_EQ(t.attr(3 + 1, 59 + 2 + 4), 0x80 | 0x14);  // the same, blinking
    checked = true;
  });
  t.m.keyboard.trap_on(key::kF2);
  t.presenter.script(key::kF2);
  t.presenter.script(key::kEsc);  // with the Esc before the trap: the pair that quits
  EXPECT_EQ(run_flow(t.m, screentest_flow), 0);
  EXPECT_TRUE(checked);
  EXPECT_NE(t.row(1).find("Last keys: 0 59, 97, 27, 55, 27, 27"), std::string::npos) << t.row(1);
}

TEST(Screentest, LongKeyListsAreCutBetweenTwoCodes) {
  TestMachine t;
  for (int i = 0; i < 200; ++i) t.presenter.script(i % 2 ? key::ext(134) : "a");
  t.presenter.script(key::kEsc);
  t.presenter.script(key::kEsc);
  EXPECT_EQ(run_flow(t.m, screentest_flow), 0);
  std::string ended = t.row(1);
  const std::string label = "Screen test ended. Last keys: ";
  ASSERT_EQ(ended.substr(0, label.size()), label);
  std::string codes = ended.substr(label.size());
  EXPECT_TRUE(codes.starts_with("97, ") || codes.starts_with("0 134, ")) << ended;
  EXPECT_NE(codes.find("0 134, 27, 27"), std::string::npos) << ended;
}

// Keys typed on a terminal (its bytes, through a pseudo-terminal, on the real clock) and the
// same keys from the harness's script (DOS codes, fake clock) leave the same screen.
TEST(Screentest, TerminalAndScriptedRunsOfTheSameKeysLeaveTheSameScreen) {
  TestMachine scripted;
  scripted.keys(
      {key::kF1, key::kDel, key::kIns, key::kHome, key::ext(30), key::ext(14), "x", key::kEsc, key::kEsc});
  ASSERT_EQ(run_flow(scripted.m, screentest_flow), 0);

  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  std::atomic<bool> ended{false};
  // The user: once the program has taken the terminal, types; drains what it draws.
  std::thread user([&] {
    const std::string typed =
        "\x1bOP\x1b[3~\x1b[2~\x1b[H\x1b"
        "a\x1b\x7fx\x1b\x1b";
    std::string seen;
    bool sent = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        if (!sent) seen.append(buf, static_cast<size_t>(n));
      }
      if (!sent && seen.find("\x1b[?1049h") != std::string::npos) {
        sent = write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
      }
      // Should the keys be lost, end the run anyway (its screen then differs).
      if (std::chrono::steady_clock::now() > give_up) {
        if (write(master, "\x1b\x1b", 2) != 2) break;
        give_up += std::chrono::seconds(1);
      }
    }
  });
  SystemClock clock;
  TerminalPresenter tty(ttyname(slave));
  Machine m(clock, tty);
  int status = run_flow(m, screentest_flow);
  tty.restore();
  ended = true;
  user.join();
  close(master);
  close(slave);

  EXPECT_EQ(status, 0);
  EXPECT_NE(m.screen.row_text(0).find("0 59, 0 83, 0 82, 0 71, 0 30, 0 14, 120, 27, 27"), std::string::npos)
      << m.screen.row_text(0);
  EXPECT_EQ(std::memcmp(m.screen.data(), scripted.m.screen.data(), VideoMemory::kBytes), 0);
}

}  // namespace
}  // namespace pc
