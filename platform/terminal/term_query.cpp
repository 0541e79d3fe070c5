/*
 * Writes the queries to the terminal and collects its replies until the device attributes arrive
 * or the deadline passes. detect_term_caps wraps this for a terminal in its normal settings: it
 * quiets the terminal, probes, restores it and hands the answers to decide_caps. Typing caught
 * along the way is returned as keys.
 */
#include "platform/terminal/term_query.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/terminal/term_description.h"

namespace pc {

ProbeResult probe_terminal(int fd, int deadline_ms, const std::string& q) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);
  for (size_t done = 0; done < q.size();) {
    ssize_t w = write(fd, q.data() + done, q.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return {};
    done += static_cast<size_t>(w);
  }
  std::string got;
  ProbeInput in;
  for (;;) {
    // Recomputed each round, so interrupted polls and trickling input cannot extend the total
    // wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(p.revents & POLLIN)) break;
    char buf[512];
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    // Input accumulates and is parsed again from the start, so an answer split across reads is
    // still recognised.
    got.append(buf, static_cast<size_t>(r));
    in = parse_probe_input(got, true);
    if (in.answers.done) break;
  }
  in = parse_probe_input(got, false);
  return {in.answers, in.keys};
}

TermCaps detect_term_caps(int fd, const TermEnv& env, std::string* keys) {
  TermDescription d = read_term_description(env.term);
  termios saved{};
  if (!should_probe(env, d) || tcgetattr(fd, &saved) != 0) return decide_caps(env, d, nullptr);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &quiet);
  ProbeResult r = probe_terminal(fd);
  tcsetattr(fd, TCSANOW, &saved);
  if (keys) *keys += r.keys;
  return decide_caps(env, d, &r.answers);
}

}  // namespace pc
