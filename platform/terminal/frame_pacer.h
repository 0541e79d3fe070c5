#pragma once
// Keeps frames from piling up on a slow link. Every buffer between the program and the
// screen (the pseudo-terminal's, the network's, a serial line's) takes bytes long before the
// terminal shows them, so readiness to write says little. After a frame the terminal is asked
// for its status (DSR); the answer comes back only once it has read the frame. Until then
// further frames are held back, and the one drawn when the answer is in is the difference to
// the newest, so a key shows after at most one frame in flight. A terminal that has never
// answered is not waited for. Pure: times are passed in, bytes are handed over.
#include <cstdint>
#include <string>

namespace pc {

class FramePacer {
 public:
  // Asked after a frame; the terminal answers "ESC [ 0 n" (or 3 n) when it gets there.
  static constexpr char kStatusQuery[] = "\x1b[5n";
  // An answer this late is taken as lost: a frame goes out anyway.
  static constexpr int64_t kGiveUpUs = 2000000;
  // Queries left unanswered by a terminal that never answered before it is asked no more.
  static constexpr int kUnansweredLimit = 3;

  // Whether a frame may go out now.
  bool may_send(int64_t now_us) const;
  // A frame goes out now: the bytes to send right after it (the query, or "").
  std::string sent(int64_t now_us);
  // Takes the terminal's status answers out of bytes read from it; true if one came.
  bool take_answers(std::string& bytes);
  // A query is out that the terminal is known to answer: frames wait until deadline_us().
  bool waiting(int64_t now_us) const { return !may_send(now_us); }
  int64_t deadline_us() const { return asked_us_ + kGiveUpUs; }
  // Whether the terminal has answered: then at most one frame is ever in flight.
  bool answered() const { return answered_; }

 private:
  int64_t asked_us_ = -1;  // -1: no query out
  bool answered_ = false;  // the terminal has answered at least once
  int unanswered_ = 0;     // queries given up on
};

}  // namespace pc
