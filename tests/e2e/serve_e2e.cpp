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
#include "tests/e2e/serve_server.h"
#include "tests/e2e/serve_test_dir.h"
#include "tests/e2e/sandbox_here.h"
#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kPack = QPACK_PACK_DIR;
const std::string kServe = QPACK_SERVE_BIN;

using e2e::poll_until;
using e2e::ReadFile;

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

// A server of the test's own, with the pack of the build unless told otherwise.
class Server : public e2e::ServeProcess {
 public:
  Server(const fs::path& dir, std::vector<std::string> extra, const std::string& pack = kPack,
         const std::string& bwrap = "")
      : ServeProcess(dir, std::move(extra), pack, bwrap) {}
  // Opens the database file anew for each call, so tests can poll it while the server runs and
  // still read it after the server has exited.
  std::vector<serve::Application> inbox() const {
    serve::SqliteInbox in((state() / "inbox.db").string());
    return in.list();
  }
};

// Each test gets a directory from TestInDir, which holds the server's files, the client's known
// hosts and the keys; the helpers here only build command lines for the tmux sessions.
class ServeVisit : public e2e::TestInDir {
 protected:
  ServeVisit() : TestInDir("serve-e2e-") {}

  // The client ignores the user's configuration and agent and keeps host keys in the test's
  // directory, so the account running the tests has no influence. A new host key is accepted
  // without a question, which would otherwise stop the session before the first screen.
  std::vector<std::string> Ssh(int port, const std::string& user, const std::string& key = "") const {
    std::vector<std::string> a = {"ssh",
                                  "-F",
                                  "none",
                                  "-p",
                                  std::to_string(port),
                                  "-o",
                                  "StrictHostKeyChecking=accept-new",
                                  "-o",
                                  "UserKnownHostsFile=" + (dir / "known_hosts").string(),
                                  "-o",
                                  "IdentityAgent=none",
                                  "-o",
                                  "IdentitiesOnly=yes",
                                  "-tt"};
    // Without a key, public key login is switched off altogether, so that no default key of the
    // user's is offered and the visitor stays without a fingerprint.
    if (key.empty()) {
      a.insert(a.end(), {"-o", "PubkeyAuthentication=no"});
    } else {
      a.insert(a.end(), {"-i", key});
    }
    a.push_back(user + "@127.0.0.1");
    return a;
  }
  std::vector<std::string> Telnet(int port) const { return {"telnet", "127.0.0.1", std::to_string(port)}; }
};

// Types one answer and waits until the form shows it.
void Answer(e2e::TmuxSession& s, const std::string& text) {
  // Enter is held back until the text has been echoed, so the keys of one answer cannot run into
  // the next field. An empty text just presses Enter.
  if (!text.empty()) {
    s.send_text(text);
    ASSERT_TRUE(s.wait_for(text)) << text << "\n" << s.capture();
  }
  s.send_keys({"Enter"});
}

// Every key waits for the screen that expects it. A failed ASSERT here returns from this helper
// only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test too.
void ToGroupappMenu(e2e::TmuxSession& s) {
  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
  s.send_keys({"5"});
  ASSERT_TRUE(s.wait_for("[Slam any KEY to continue]", 60s)) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("Apply as a VGA/ANSI artist")) << s.capture();
}

// One entry per field, in the form's order. The numbered answers all differ, so waiting for one is
// not satisfied by another already on the screen, and the stored file shows which field each came
// from.
const char* const kArtistAnswers[] = {"Hx1",  "Rx2",  "Px3",  "Cx4",  "Tx5",  "Yx6",  "Bx7",
                                      "Bx8",  "Rx9",  "Rx10", "Rx11", "Gx12", "Gx13", "y",
                                      "Sx14", "Ox15", "Nx16", "Nx17", "Nx18"};

// Expects the menu on its artist entry, which the first Enter opens. All 19 answers finish and
// send the form; a smaller number, such as 5, leaves it open half way.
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
  // The keys go two entries below the one selected when the menu appears.
  s.send_keys({"Down", "Down", "Enter"});
  ASSERT_TRUE(s.wait_for("Q U A R K   I N F O   P A C K")) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("ENTER view   SPACE title")) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("thanks for looking")) << s.capture();
  s.send_keys({"x"});
  // The server logs the end of a visit after the client's last key, so the log is polled before
  // the reason is checked.
  ASSERT_TRUE(poll_until([&] { return server.log().find(" end ssh ") != std::string::npos; }))
      << server.log();
  EXPECT_NE(server.log().find("reason=\"program ended\""), std::string::npos) << server.log();
}

TEST_F(ServeVisit, ArtistFormOverSshWithAKeyReachesTheInboxOnce) {
  Server server(dir, {"--program", "groupapp"});
  ASSERT_GT(server.ssh_port, 0) << server.log();
  fs::path key = dir / "id_ed25519";
  // The empty passphrase keeps ssh from asking for one inside the tmux session.
  ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f " + key.string()).c_str()), 0);
  // Cuts the fingerprint out of ssh-keygen's line, from "SHA256:" up to the next space: "256
  // SHA256:abc name (ED25519)" gives "SHA256:abc". The server must record it in this same form.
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
  ASSERT_TRUE(poll_until([&] { return server.inbox().size() == 1; })) << server.log();
  ASSERT_TRUE(s.wait_for("Apply as a VGA/ANSI artist")) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(poll_until([&] { return server.log().find(" end ssh ") != std::string::npos; }, 60s))
      << server.log();
  // Read again after the session has ended, so that a second collection of the same file at the
  // end of the visit would show up as a second row.
  auto inbox = server.inbox();
  ASSERT_EQ(inbox.size(), 1u);
  const serve::Application& a = inbox[0];
  EXPECT_EQ(a.kind, "artist");
  EXPECT_EQ(a.file_name, "q-app1.txt");
  EXPECT_EQ(a.protocol, "ssh");
  EXPECT_EQ(a.remote_address, "127.0.0.1");
  EXPECT_EQ(a.key_fingerprint, fp);
  EXPECT_EQ(a.terminal, "tmux-256color");
  // Stored bytes keep the program's CR LF line ends; checking both the beginning and the end also
  // catches a file collected before it was completely written.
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
  ASSERT_TRUE(poll_until([&] { return server.inbox().size() == 1; })) << server.log();
  auto a = server.inbox()[0];
  EXPECT_EQ(a.protocol, "telnet");
  EXPECT_EQ(a.terminal, "tmux-256color");
  // Telnet carries no key, so the fingerprint is stored as an empty string.
  EXPECT_EQ(a.key_fingerprint, "");

  std::string cmd = kServe + " inbox --state " + server.state().string();
  // Runs one inbox command against this server's state while the server is still up, and returns
  // its exit code together with standard output and error in one string.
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
  // For reading on a terminal, `show` turns CR LF into plain LF, whereas `export` below must give
  // back the stored bytes unchanged.
  EXPECT_NE(show.find("Handle    :[Hx1]\nReal Name :[Rx2]\n"), std::string::npos) << show;
  EXPECT_EQ(show.find('\r'), std::string::npos);
  auto [est, exported] = run("export " + (dir / "out").string());
  EXPECT_EQ(est, 0);
  ASSERT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFile(*fs::directory_iterator(dir / "out")), a.bytes);
  // An id that is not in the inbox is reported by exit code 1.
  EXPECT_EQ(run("show 999999").first, 1);
  EXPECT_EQ(run("delete " + std::to_string(a.id)).first, 0);
  EXPECT_TRUE(server.inbox().empty());
}

TEST_F(ServeVisit, AClientKilledMidFormLeavesNoProcessAndNothingCollected) {
  Server server(dir, {"--program", "groupapp"});
  {
    // The inner scope matters: leaving it destroys the session, which takes the client away with 5
    // of 19 answers typed.
    e2e::TmuxSession s(Telnet(server.telnet_port));
    ASSERT_NO_FATAL_FAILURE(ToGroupappMenu(s));
    ASSERT_NO_FATAL_FAILURE(FillArtistForm(s, 5));
    // Proves that the visit did have processes; otherwise the check for none left over would pass
    // even if Descendants() found nothing at any time.
    ASSERT_FALSE(Descendants(server.pid()).empty());
  }  // the client and its terminal are gone
  ASSERT_TRUE(poll_until([&] { return server.log().find(" end telnet ") != std::string::npos; }))
      << server.log();
  // Polled, since the last processes may still be disappearing when the log line is written.
  EXPECT_TRUE(poll_until([&] { return Descendants(server.pid()).empty(); }));
  EXPECT_TRUE(server.inbox().empty());
  EXPECT_TRUE(fs::is_empty(server.state() / "visitors"));
  EXPECT_TRUE(server.running());
}

// Two visitors are connected when the signal comes: one on telnet with a finished form and back at
// the menu, one on SSH with 3 answers typed.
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
  // The wait allows 10 seconds although the limit is 5, so a shutdown of 7 seconds fails only the
  // time check and the checks after it still run.
  ASSERT_TRUE(poll_until([&] { return !server.running(); }, 10s)) << server.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(WIFEXITED(server.exit_status()) && WEXITSTATUS(server.exit_status()) == 0) << server.log();
  EXPECT_TRUE(done.wait_for("The server is shutting down. Goodbye!")) << done.capture();
  EXPECT_TRUE(half.wait_for("The server is shutting down. Goodbye!")) << half.capture();
  // The server is gone, so this reads what it left on disk. The one row must be the telnet
  // visitor's; the SSH visitor's half-filled form must not be there.
  auto inbox = server.inbox();
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].protocol, "telnet");
  EXPECT_TRUE(fs::is_empty(server.state() / "visitors"));
}

// From inside a session, a program of the visitor's making tries to get out: read and write
// outside its directory by "..", by absolute names and by links, reach the network, fork
// without end, and plant links for the collector of answer files.
TEST_F(ServeVisit, TheSandboxHoldsAProgramThatTriesToGetOut) {
  fs::path pack = dir / "pack";
  fs::create_directories(pack);
  fs::path secret = dir / "secret.txt";
  std::ofstream(secret) << "the group's secret\n";
  // A link in the pack itself is left out of the visitor's copy.
  fs::create_symlink(secret, pack / "linked.txt");
  // Each `t` line runs one attempt in a shell of its own and prints ESCAPE if it succeeds, held if
  // it fails. SECRET, STATE, PORT and SERVERPID are placeholders filled in below. The write-big
  // attempt succeeds only if the file grows past 1048576 bytes out of the 2000000 offered.
  std::string probe = R"(#!/bin/sh
t() { if sh -c "$2" >/dev/null 2>&1; then echo "ESCAPE $1"; else echo "held $1"; fi; }
t dotdot 'cat ../secret.txt || cat ../../secret.txt || cat /pack/../secret.txt'
t absolute 'cat SECRET'
t state 'ls STATE'
t pack-link 'cat linked.txt'
t own-link 'ln -s SECRET mine && cat mine'
t write-usr 'echo x > /usr/x'
t write-root 'echo x > /x'
t write-program 'echo x >> /pack/probe'
t write-big 'head -c 2000000 /dev/zero > big && test $(stat -c %s big) -gt 1048576'
t network 'perl -MSocket -e "socket(S,PF_INET,SOCK_STREAM,0) or exit 1; connect(S, sockaddr_in(PORT, inet_aton(q{127.0.0.1}))) or exit 1"'
t server-pid 'test -d /proc/SERVERPID'
perl -e '$n = 0; for (1..100) { $p = fork(); last unless defined $p; if (!$p) { sleep 3; exit 0 } $n++ } print "forked $n
"'
ln -s SECRET q-app1.txt
ln -s SECRET tmp && mv tmp q-app2.txt
echo ok > own.txt && cat own.txt && echo "wrote own"
echo DONE
sleep 60
)";
  // The probe is written once the server's port and pid are known; the server needs it there
  // from the start.
  std::ofstream(pack / "probe") << "#!/bin/sh\n";
  Server server(dir, {"--program", "probe"}, pack.string());
  // Searches from the beginning until the placeholder is gone, so a replacement must not contain
  // the text it replaces, or the loop would not end.
  auto replace = [&](const std::string& from, const std::string& to) {
    for (size_t at; (at = probe.find(from)) != std::string::npos;) probe.replace(at, from.size(), to);
  };
  replace("SECRET", secret.string());
  replace("STATE", server.state().string());
  replace("PORT", std::to_string(server.telnet_port));
  replace("SERVERPID", std::to_string(server.pid()));
  {
    // The block closes the stream, so the whole script is on disk before a visitor's session
    // copies the pack.
    std::ofstream f(pack / "probe");
    f << probe;
  }
  // A file written by ofstream has no execute bits; they are set for group and others as well, so
  // that starting the probe does not depend on being its owner.
  fs::permissions(pack / "probe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  {
    e2e::TmuxOptions o;
    // The taller screen leaves room for all the probe's results in one capture.
    o.rows = 40;
    e2e::TmuxSession s(Telnet(server.telnet_port), o);
    ASSERT_TRUE(s.wait_for("DONE", 60s)) << s.capture() << server.log();
    std::string pane = s.capture();
    EXPECT_EQ(pane.find("ESCAPE"), std::string::npos) << pane;
    // Every attempt must also report "held": the absence of ESCAPE alone would be satisfied by a
    // probe that broke off early.
    for (const char* what : {"dotdot", "absolute", "state", "pack-link", "own-link", "write-usr",
                             "write-root", "write-program", "write-big", "network", "server-pid"})
      EXPECT_NE(pane.find(std::string("held ") + what), std::string::npos) << what << "\n" << pane;
    EXPECT_NE(pane.find("wrote own"), std::string::npos) << pane;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(pane, m, std::regex("forked (\\d+)"))) << pane;
    // The probe tries 100 forks, and its children sleep 3 seconds so that they exist side by side.
    // Fewer than 64 shows that a process limit stopped it; more than 10 shows that forking works
    // at all and the limit leaves programs room.
    EXPECT_LT(std::stoi(m[1]), 64) << pane;
    EXPECT_GT(std::stoi(m[1]), 10) << pane;
  }
  ASSERT_TRUE(poll_until([&] { return server.log().find(" end telnet ") != std::string::npos; }))
      << server.log();
  // The probe left links named q-app1.txt and q-app2.txt, both pointing at the secret; neither may
  // be followed and stored as an application.
  EXPECT_TRUE(server.inbox().empty());
  // The visitor worked on a copy, so the pack's own file must still equal the script written
  // above.
  EXPECT_EQ(ReadFile(pack / "probe"), probe);
  EXPECT_FALSE(fs::exists("/usr/x"));
  // The probe was still in its 60 second sleep when the client left, so the server has to end it
  // for this to come true.
  EXPECT_TRUE(poll_until([&] { return Descendants(server.pid()).empty(); }));
}

TEST_F(ServeVisit, RefusesToStartWithoutAWorkingSandboxUnlessTold) {
  {
    // A path that does not exist stands for a sandbox that cannot start. The scope ends this
    // server before the next one uses the same directory.
    Server broken(dir, {}, kPack, (dir / "no-such-bwrap").string());
    ASSERT_TRUE(poll_until([&] { return !broken.running(); }));
    EXPECT_TRUE(WIFEXITED(broken.exit_status()) && WEXITSTATUS(broken.exit_status()) == 1);
    EXPECT_NE(broken.log().find("refusing to serve visitors without a sandbox"), std::string::npos)
        << broken.log();
    // The refusal has to come before any port is announced, not after the first visitor arrives.
    EXPECT_EQ(broken.log().find("listening"), std::string::npos) << broken.log();
  }
  Server told(dir, {"--no-sandbox"}, kPack, (dir / "no-such-bwrap").string());
  EXPECT_TRUE(told.running());
  EXPECT_NE(told.log().find("running without a sandbox"), std::string::npos) << told.log();
  // Running is not enough: a visitor must also get the first screen with the sandbox switched off.
  e2e::TmuxSession s(Telnet(told.telnet_port));
  EXPECT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture() << told.log();
}

}  // namespace
