/*
 * Gives a test a scratch directory to work in and a scripted user to type at the program.
 * wait_keys() first hands over timed keys that are due, then an untimed one if the program is
 * asking, and otherwise moves the clock on. run_flow() turns a ProgramEnd into its exit status and
 * lets anything else thrown reach the test.
 */
#include "testkit/harness.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pc {

namespace fs = std::filesystem;

TempDir::TempDir() {
  old_ = fs::current_path();
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p =
        fs::temp_directory_path() / ("qpack-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    // False means the name is already taken, so another random one is tried.
    if (fs::create_directory(p)) {
      path_ = p;
      break;
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the directory before it is removed. Errors go to ec here and below, as a destructor
  // must not throw.
  fs::current_path(old_, ec);
  // Tests may leave read-only directories behind; make them writable to remove them.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream f(path_ / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

void ScriptedPresenter::take_due(std::vector<std::string>& out) {
  int64_t now = clock_.monotonic_us();
  // Keys keep the script's order: an untimed key at the front holds back timed ones behind it,
  // even those already due.
  while (!script_.empty() && script_.front().at >= 0 && script_.front().at <= now) {
    out.push_back(script_.front().key);
    script_.pop_front();
  }
}

void ScriptedPresenter::type_untimed(std::vector<std::string>& out) {
  if (script_.empty() || script_.front().at >= 0) return;
  out.push_back(script_.front().key);
  script_.pop_front();
}

std::vector<std::string> ScriptedPresenter::wait_keys(int64_t timeout_us, bool asked) {
  std::vector<std::string> out;
  take_due(out);
  // A poll that does not wait gets its untimed key at once; one with a timeout gets it only after
  // the sleep below.
  if (out.empty() && asked && timeout_us <= 0) type_untimed(out);
  if (!out.empty()) {
    idle_since_us_ = -1;
    return out;
  }
  int64_t now = clock_.monotonic_us();
  if (asked && script_.empty()) {
    // Idle time runs from the first asking poll after the script ran out, and starts afresh
    // whenever a key is delivered.
    if (idle_since_us_ < 0) idle_since_us_ = now;
    if (now - idle_since_us_ > idle_limit_us) throw ScriptExhausted{"read_key"};
  }
  int64_t until = now + std::max<int64_t>(0, timeout_us);
  // Wakes early for the next timed key. At time 0 with a timeout of 50000 and a key at 20000, the
  // sleep ends at 20000 and the key is returned; with no timed key next it lasts until 50000.
  if (!script_.empty() && script_.front().at >= 0) until = std::min(until, std::max(now, script_.front().at));
  clock_.sleep_until_us(until);
  take_due(out);
  if (out.empty() && asked) type_untimed(out);
  if (!out.empty()) idle_since_us_ = -1;
  return out;
}

int run_flow(Machine& m, const std::function<void(Machine&)>& flow) {
  try {
    flow(m);
  } catch (const ProgramEnd& e) {
    return e.status;
  }
  return 0;
}

}  // namespace pc
