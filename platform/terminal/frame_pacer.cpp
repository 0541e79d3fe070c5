/*
 * The time of the outstanding query links the methods: sent() stamps it, take_answers() clears it,
 * and may_send() holds frames back while it is recent.
 */
#include "platform/terminal/frame_pacer.h"

#include <string_view>

namespace pc {

bool FramePacer::may_send(int64_t now_us) const {
  return !answered_ || asked_us_ < 0 || now_us - asked_us_ > kGiveUpUs;
}

std::string FramePacer::sent(int64_t now_us) {
  if (asked_us_ >= 0) {
    if (now_us - asked_us_ <= kGiveUpUs) return {};  // one query out at a time
    asked_us_ = -1;
    ++unanswered_;
  }
  // The third query to expire stops the asking; once answered_ is set it stays set, so later
  // losses never do.
  if (!answered_ && unanswered_ >= kUnansweredLimit) return {};
  asked_us_ = now_us;
  return kStatusQuery;
}

bool FramePacer::take_answers(std::string& bytes) {
  bool any = false;
  for (std::string_view answer : {std::string_view("\x1b[0n"), std::string_view("\x1b[3n")}) {
    for (size_t at; (at = bytes.find(answer)) != std::string::npos;) {
      bytes.erase(at, answer.size());
      any = true;
    }
  }
  if (any) {
    asked_us_ = -1;
    answered_ = true;
    unanswered_ = 0;
  }
  return any;
}

}  // namespace pc
