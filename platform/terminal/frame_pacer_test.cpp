// The pacer's rules on a fake clock: when frames wait, when waiting gives up, and when a
// terminal that never answers is asked no more.
#include "platform/terminal/frame_pacer.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

constexpr int64_t kGiveUp = FramePacer::kGiveUpUs;

TEST(FramePacer, WaitsForAnAnswerOnlyFromATerminalThatGivesThem) {
  FramePacer p;
  EXPECT_EQ(p.sent(0), FramePacer::kStatusQuery);
  EXPECT_TRUE(p.may_send(10));  // never answered: not waited for
  EXPECT_EQ(p.sent(10), "");    // one query out at a time
  std::string in = std::string("a\x1b[0nb");
  EXPECT_TRUE(p.take_answers(in));
  EXPECT_EQ(in, "ab");
  EXPECT_EQ(p.sent(20), FramePacer::kStatusQuery);
  EXPECT_FALSE(p.may_send(30));
  EXPECT_FALSE(p.may_send(20 + kGiveUp));
  EXPECT_TRUE(p.may_send(21 + kGiveUp));  // a lost answer holds nothing back for long
  EXPECT_EQ(p.sent(21 + kGiveUp), FramePacer::kStatusQuery);
  std::string keys = "\x1b[A";
  EXPECT_FALSE(p.take_answers(keys));
  EXPECT_EQ(keys, "\x1b[A");
}

TEST(FramePacer, ATerminalThatNeverAnswersIsAskedNoMore) {
  FramePacer p;
  int64_t t = 0;
  int asked = 0;
  for (int i = 0; i < 10; ++i, t += kGiveUp + 1) asked += !p.sent(t).empty();
  EXPECT_EQ(asked, FramePacer::kUnansweredLimit);
}

}  // namespace
}  // namespace pc
