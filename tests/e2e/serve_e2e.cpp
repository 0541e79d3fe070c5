// qpack-serve as visitors meet it: real SSH and telnet clients in tmux, a server of the
// test's own on loopback ports it picks, and the inbox read back afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "serve/sqlite_inbox.h"
#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kPack = QPACK_PACK_DIR;
const std::string kServe = QPACK_SERVE_BIN;

std::string ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool PollUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 20s) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// The processes below pid, all generations.
std::vector<int> Descendants(int pid) {
  std::vector<int> out, todo = {pid};
  while (!todo.empty()) {
    int p = todo.back();
    todo.pop_back();
    for (int c : e2e::child_pids(p)) {
      out.push_back(c);
      todo.push_back(c);
    }
  }
  return out;
}

// A server of the test's own.
class Server {
 public:
  Server(const fs::path& dir, std::vector<std::string> extra, const std::string& pack = kPack)
      : state_(dir / "state"), log_(dir / "server.log") {
    std::vector<std::string> args = {kServe, "--pack", pack, "--state", state_.string(), "--ssh", "0", "--telnet", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = std::fopen(log_.c_str(), "w");
      dup2(fileno(f), 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    PollUntil([&] { return log().find("listening for telnet") != std::string::npos || !running(); });
    std::smatch m;
    std::string l = log();
    if (std::regex_search(l, m, std::regex("SSH on 127.0.0.1:(\\d+)"))) ssh_port = std::stoi(m[1]);
    if (std::regex_search(l, m, std::regex("telnet on 127.0.0.1:(\\d+)"))) telnet_port = std::stoi(m[1]);
  }
  ~Server() {
    if (pid_ > 0 && running()) {
      kill(pid_, SIGTERM);
      if (!PollUntil([&] { return !running(); }, 10s)) kill(pid_, SIGKILL);
    }
    if (pid_ > 0 && status_ < 0) waitpid(pid_, &status_, 0);
  }
  std::string log() const { return ReadFile(log_); }
  bool running() {
    if (status_ >= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return false;
    }
    return true;
  }
  int pid() const { return pid_; }
  int exit_status() const { return status_; }
  std::vector<serve::Application> inbox() const {
    serve::SqliteInbox in((state_ / "inbox.db").string());
    return in.list();
  }
  fs::path state() const { return state_; }
  int ssh_port = -1, telnet_port = -1;

 private:
  fs::path state_, log_;
  int pid_ = -1;
  int status_ = -1;
};

class ServeVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("serve-e2e-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Ssh(int port, const std::string& user, const std::string& key = "") const {
    std::vector<std::string> a = {"ssh", "-F", "none", "-p", std::to_string(port), "-o", "StrictHostKeyChecking=accept-new",
                                  "-o", "UserKnownHostsFile=" + (dir / "known_hosts").string(), "-o", "IdentityAgent=none",
                                  "-o", "IdentitiesOnly=yes", "-tt"};
    if (key.empty()) {
      a.insert(a.end(), {"-o", "PubkeyAuthentication=no"});
    } else {
      a.insert(a.end(), {"-i", key});
    }
    a.push_back(user + "@127.0.0.1");
    return a;
  }
  std::vector<std::string> Telnet(int port) const { return {"telnet", "127.0.0.1", std::to_string(port)}; }

  fs::path dir;
};

// Types one answer and waits until the form shows it.
void Answer(e2e::TmuxSession& s, const std::string& text) {
  if (!text.empty()) {
    s.send_text(text);
    ASSERT_TRUE(s.wait_for(text)) << text << "\n" << s.capture();
  }
  s.send_keys({"Enter"});
}

void ToGroupappMenu(e2e::TmuxSession& s) {
  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
  s.send_keys({"5"});
  ASSERT_TRUE(s.wait_for("[Slam any KEY to continue]", 60s)) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("Apply as a VGA/ANSI artist")) << s.capture();
}

const char* const kArtistAnswers[] = {"Hx1", "Rx2", "Px3", "Cx4", "Tx5", "Yx6", "Bx7", "Bx8", "Rx9", "Rx10",
                                      "Rx11", "Gx12", "Gx13", "y", "Sx14", "Ox15", "Nx16", "Nx17", "Nx18"};

void FillArtistForm(e2e::TmuxSession& s, int answers = 19) {
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("ARTIST APPLICATION")) << s.capture();
  for (int i = 0; i < answers; ++i) ASSERT_NO_FATAL_FAILURE(Answer(s, kArtistAnswers[i]));
}

TEST_F(ServeVisit, SshVisitorBrowsesTheShellAndViewsAnAnsiScreen) {
  Server server(dir, {});
  ASSERT_GT(server.ssh_port, 0) << server.log();
  e2e::TmuxSession s(Ssh(server.ssh_port, "visitor"));
  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture() << server.log();
  s.send_keys({"5"});
  ASSERT_TRUE(s.wait_for("PRESS A KEY TO CONTINUE", 60s)) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("Quark - the group screen")) << s.capture();
  s.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(s.wait_for("Q U A R K   I N F O   P A C K")) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("ENTER view   SPACE title")) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("thanks for looking")) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(PollUntil([&] { return server.log().find(" end ssh ") != std::string::npos; })) << server.log();
  EXPECT_NE(server.log().find("reason=\"program ended\""), std::string::npos) << server.log();
}

TEST_F(ServeVisit, ArtistFormOverSshWithAKeyReachesTheInboxOnce) {
  Server server(dir, {"--program", "groupapp"});
  ASSERT_GT(server.ssh_port, 0) << server.log();
  fs::path key = dir / "id_ed25519";
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + key.string()).c_str()), 0);
  std::string fp = [&] {
    FILE* p = popen(("ssh-keygen -l -E sha256 -f " + key.string() + ".pub").c_str(), "r");
    char buf[512] = "";
    std::fgets(buf, sizeof buf, p);
    pclose(p);
    std::string line = buf;
    size_t a = line.find("SHA256:");
    return line.substr(a, line.find(' ', a) - a);
  }();
  e2e::TmuxSession s(Ssh(server.ssh_port, "artist", key.string()));
  ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(s));
  ASSERT_NO_FATAL_FAILURE(FillArtistForm(s));
  // The form's file is collected as soon as the program has written it.
  ASSERT_TRUE(PollUntil([&] { return server.inbox().size() == 1; })) << server.log();
  ASSERT_TRUE(s.wait_for("Apply as a VGA/ANSI artist")) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(PollUntil([&] { return server.log().find(" end ssh ") != std::string::npos; }, 60s)) << server.log();
  auto inbox = server.inbox();
  ASSERT_EQ(inbox.size(), 1u);
  const serve::Application& a = inbox[0];
  EXPECT_EQ(a.kind, "artist");
  EXPECT_EQ(a.file_name, "q-app1.txt");
  EXPECT_EQ(a.protocol, "ssh");
  EXPECT_EQ(a.remote_address, "127.0.0.1");
  EXPECT_EQ(a.key_fingerprint, fp);
  EXPECT_EQ(a.terminal, "tmux-256color");
  EXPECT_TRUE(a.bytes.starts_with("Handle    :[Hx1]\r\nReal Name :[Rx2]\r\n")) << a.bytes;
  EXPECT_TRUE(a.bytes.ends_with("[Nx16]\r\n[Nx17]\r\n[Nx18]\r\n")) << a.bytes;
  EXPECT_NE(server.log().find("applications=1"), std::string::npos) << server.log();
  // The visitor's copy of the pack is gone with the session.
  EXPECT_TRUE(fs::is_empty(server.state() / "visitors"));
}

TEST_F(ServeVisit, ArtistFormOverTelnetAndTheInboxCommands) {
  Server server(dir, {"--program", "groupapp"});
  ASSERT_GT(server.telnet_port, 0) << server.log();
  e2e::TmuxSession s(Telnet(server.telnet_port));
  ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(s));
  ASSERT_NO_FATAL_FAILURE(FillArtistForm(s));
  ASSERT_TRUE(PollUntil([&] { return server.inbox().size() == 1; })) << server.log();
  auto a = server.inbox()[0];
  EXPECT_EQ(a.protocol, "telnet");
  EXPECT_EQ(a.terminal, "tmux-256color");
  EXPECT_EQ(a.key_fingerprint, "");

  std::string cmd = kServe + " inbox --state " + server.state().string();
  auto run = [&](const std::string& args) {
    FILE* p = popen((cmd + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    return std::make_pair(WEXITSTATUS(st), out);
  };
  auto [lst, list] = run("list");
  EXPECT_EQ(lst, 0);
  EXPECT_NE(list.find(std::to_string(a.id) + "  "), std::string::npos) << list;
  EXPECT_NE(list.find("artist"), std::string::npos) << list;
  auto [sst, show] = run("show " + std::to_string(a.id));
  EXPECT_EQ(sst, 0);
  EXPECT_NE(show.find("Handle    :[Hx1]\nReal Name :[Rx2]\n"), std::string::npos) << show;
  EXPECT_EQ(show.find('\r'), std::string::npos);
  auto [est, exported] = run("export " + (dir / "out").string());
  EXPECT_EQ(est, 0);
  ASSERT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile(*fs::directory_iterator(dir / "out")), a.bytes);
  EXPECT_EQ(run("show 999999").first, 1);
  EXPECT_EQ(run("delete " + std::to_string(a.id)).first, 0);
  EXPECT_TRUE(server.inbox().empty());
}

TEST_F(ServeVisit, AClientKilledMidFormLeavesNoProcessAndNothingCollected) {
  Server server(dir, {"--program", "groupapp"});
  {
    e2e::TmuxSession s(Telnet(server.telnet_port));
    ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(s));
    ASSERT_NO_FATAL_FAILURE(FillArtistForm(s, 5));
    ASSERT_FALSE(Descendants(server.pid()).empty());
  }  // the client and its terminal are gone
  ASSERT_TRUE(PollUntil([&] { return server.log().find(" end telnet ") != std::string::npos; })) << server.log();
  EXPECT_TRUE(PollUntil([&] { return Descendants(server.pid()).empty(); }));
  EXPECT_TRUE(server.inbox().empty());
  EXPECT_TRUE(fs::is_empty(server.state() / "visitors"));
  EXPECT_TRUE(server.running());
}

TEST_F(ServeVisit, SigtermSaysGoodbyeEndsEveryoneWithinFiveSecondsAndKeepsFinishedApplications) {
  Server server(dir, {"--program", "groupapp"});
  e2e::TmuxSession done(Telnet(server.telnet_port));
  ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(done));
  ASSERT_NO_FATAL_FAILURE(FillArtistForm(done));
  ASSERT_TRUE(done.wait_for("Apply as a VGA/ANSI artist")) << done.capture();
  e2e::TmuxSession half(Ssh(server.ssh_port, "visitor"));
  ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(half));
  ASSERT_NO_FATAL_FAILURE(FillArtistForm(half, 3));
  auto start = std::chrono::steady_clock::now();
  kill(server.pid(), SIGTERM);
  ASSERT_TRUE(PollUntil([&] { return !server.running(); }, 10s)) << server.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(WIFEXITED(server.exit_status()) && WEXITSTATUS(server.exit_status()) == 0) << server.log();
  EXPECT_TRUE(done.wait_for("The server is shutting down. Goodbye!")) << done.capture();
  EXPECT_TRUE(half.wait_for("The server is shutting down. Goodbye!")) << half.capture();
  auto inbox = server.inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].protocol, "telnet");
  EXPECT_TRUE(fs::is_empty(server.state() / "visitors"));
}

}  // namespace
