/*
 * Makes a visitor's private copy of a pack and starts a program in it on a pseudo-terminal,
 * through bubblewrap if the sandbox is enabled. make_pack_copy comes first; its result tells
 * sandbox_command which programs to bind over the empty placeholders. Without the sandbox nothing
 * is bound, so copy_programs_too has to put real files there before a program can run. The
 * resulting command goes to spawn_on_pty, which applies the limits and the change of user.
 * check_sandbox tries such a command once, with a shell as the program. A uid of -1 means the
 * server's own user throughout.
 */
#include "serve/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace serve {

namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symbolic link does not count as a program even if it points to one; any one
// execute bit is enough.
bool is_program(const fs::directory_entry& e) {
  struct stat st {};
  return ::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

}  // namespace

void choose_user(SandboxOptions& o) {
  // Only root can switch to another user, so any other server keeps its own.
  if (::geteuid() != 0) {
    o.uid = o.gid = -1;
    return;
  }
  o.uid = 65534;  // nobody
  o.gid = 65534;  // nogroup
}

PackCopy make_pack_copy(const std::string& pack, const std::string& programs, const std::string& dir, int uid,
                        int gid) {
  PackCopy copy;
  copy.dir = dir;
  // Resolved before anything is made: canonical throws for a missing directory, and nothing is
  // left behind then. The absolute path also stays right after a change of directory.
  copy.program_dir = fs::canonical(programs.empty() ? pack : programs).string();
  // Fails if the directory exists, so two visitors cannot end up in one copy. The parent must be
  // there already.
  if (::mkdir(dir.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make " + dir + ": " + std::strerror(errno));
  auto own = [&](const fs::path& p) {
    if (uid >= 0 && ::lchown(p.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
      throw std::runtime_error("cannot hand " + p.string() + " to the visitor's user");
  };
  own(dir);
  // An empty file standing where the sandbox binds the real program. O_EXCL makes a name that is
  // already taken an error, and the file is not handed to the visitor's user.
  auto placeholder = [&](const fs::path& to) {
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0500);
    if (fd < 0) throw std::runtime_error("cannot make " + to.string());
    ::close(fd);
  };
  if (!programs.empty()) {
    for (const fs::directory_entry& e : fs::directory_iterator(programs)) {
      std::string name = e.path().filename().string();
      // The installation's own tools (this server, the window) are no part of a visitor's pack.
      if (!is_program(e) || name.starts_with("qpack-")) continue;
      placeholder(fs::path(dir) / name);
      copy.programs.push_back(name);
    }
  }
  for (const fs::directory_entry& e : fs::directory_iterator(pack)) {
    struct stat st {};
    // Links and subdirectories are skipped, so a link in the pack cannot bring in a file from
    // elsewhere.
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    fs::path to = fs::path(dir) / e.path().filename();
    // A name already taken by a program from the first pass wins over a data file of the pack.
    if (fs::exists(to)) continue;
    if (is_program(e)) {
      // With a separate program directory, executables in the pack itself are left out.
      if (!programs.empty()) continue;
      placeholder(to);
      copy.programs.push_back(e.path().filename().string());
    } else {
      fs::copy_file(e.path(), to, fs::copy_options::none);
      ::chmod(to.c_str(), 0600);
      own(to);
    }
  }
  return copy;
}

void copy_programs_too(const PackCopy& copy) {
  for (const std::string& p : copy.programs) {
    fs::path to = fs::path(copy.dir) / p;
    // The placeholder must go first, because copy_file throws if its target exists.
    fs::remove(to);
    fs::copy_file(fs::path(copy.program_dir) / p, to);
    ::chmod(to.c_str(), 0555);
  }
}

std::vector<std::string> sandbox_command(const SandboxOptions& o, const PackCopy& copy,
                                         const std::string& program) {
  // A relative path, so the caller has to start it with the copy as its working directory.
  if (!o.enabled) return {"./" + program};
  // bwrap carries out these operations in the order given. --size applies to the --tmpfs right
  // after it, limiting /tmp to 4 << 20 = 4194304 bytes. The visitor's copy at /pack is the one
  // host directory bound writable.
  std::vector<std::string> a = {o.bwrap,
                                "--unshare-all",  // user, PID, network, IPC, UTS, cgroup
                                "--die-with-parent",
                                "--cap-drop",
                                "ALL",
                                "--hostname",
                                "qpack",
                                "--ro-bind",
                                "/usr",
                                "/usr",
                                "--symlink",
                                "usr/bin",
                                "/bin",
                                "--symlink",
                                "usr/sbin",
                                "/sbin",
                                "--symlink",
                                "usr/lib",
                                "/lib",
                                "--symlink",
                                "usr/lib64",
                                "/lib64",
                                "--ro-bind-try",
                                "/etc/localtime",
                                "/etc/localtime",
                                "--ro-bind-try",
                                "/etc/terminfo",
                                "/etc/terminfo",
                                "--proc",
                                "/proc",
                                "--dev",
                                "/dev",
                                "--size",
                                std::to_string(4 << 20),
                                "--tmpfs",
                                "/tmp",
                                "--bind",
                                copy.dir,
                                "/pack"};
  // Must follow the bind of /pack, which would otherwise cover these.
  for (const std::string& p : copy.programs) {
    a.insert(a.end(), {"--ro-bind", copy.program_dir + "/" + p, "/pack/" + p});
  }
  // The sandbox's own root and /dev are memory: read-only, so they cannot be filled.
  a.insert(a.end(), {"--remount-ro", "/", "--remount-ro", "/dev", "--chdir", "/pack", "--"});
  // The process limit is set inside: outside the new user namespace it would count every
  // process of the server's user.
  if (o.processes) a.insert(a.end(), {"/usr/bin/prlimit", "--nproc=" + std::to_string(o.processes), "--"});
  // The program stays the last element: check_sandbox replaces it through back(). With 64
  // processes the tail reads -- /usr/bin/prlimit --nproc=64 -- /pack/name.
  a.push_back("/pack/" + program);
  return a;
}

// Returns an empty string if the sandbox works or is off, otherwise a message for the operator.
std::string check_sandbox(const SandboxOptions& o) {
  if (!o.enabled) return {};
  char tmpl[] = "/tmp/qpack-sandbox-check-XXXXXX";
  if (!::mkdtemp(tmpl)) return "cannot make a directory to try the sandbox in";
  // mkdtemp makes the directory 0700; the mode set next lets the visitors' user pass through it to
  // the pack directory inside.
  std::string dir = tmpl;
  ::chmod(dir.c_str(), 0711);
  // No programs are listed, so nothing is bound over /pack, and the name "x" below need not exist.
  PackCopy copy{dir + "/pack", dir, {}};
  ::mkdir(copy.dir.c_str(), 0700);
  if (o.uid >= 0 && ::chown(copy.dir.c_str(), static_cast<uid_t>(o.uid), static_cast<gid_t>(o.gid)) != 0) {
    fs::remove_all(dir);
    return "cannot hand a directory to the visitors' user";
  }
  std::vector<std::string> argv = sandbox_command(o, copy, "x");
  // The trial runs the shell: it must start, write in its directory and not see the host's /etc.
  argv.back() = "/bin/sh";
  argv.insert(argv.end(), {"-c", "echo ok > /pack/ok && test ! -e /etc/shadow"});
  pid_t pid = ::fork();
  if (pid < 0) {
    fs::remove_all(dir);
    return "cannot fork";
  }
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (o.uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(o.gid)) != 0 ||
                       ::setuid(static_cast<uid_t>(o.uid)) != 0))
      ::_exit(126);
    std::vector<char*> args;
    for (auto& s : argv) args.push_back(s.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Looked at from outside and before the cleanup, this shows that the write in the sandbox
  // reached the bound directory.
  bool wrote = fs::exists(copy.dir + "/ok");
  fs::remove_all(dir);
  // 127 is what the child returns if execvp fails. A failed change of user (126), any other code
  // or a signal falls to the next message.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return o.bwrap + " cannot be run (is bubblewrap installed?)";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !wrote)
    return o.bwrap + " cannot make a sandbox here (are user namespaces allowed?)";
  return {};
}

pid_t spawn_on_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd, const SandboxOptions& o, int cols, int rows, int* master) {
  // Everything the child needs is made before the fork: after it only system calls.
  std::vector<std::string> args_s = argv, env_s = env;
  std::vector<char*> args, envp;
  for (auto& s : args_s) args.push_back(s.data());
  args.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);
  // Given to openpty, so the program finds the right size from its start.
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  int m = -1, s = -1;
  if (::openpty(&m, &s, nullptr, nullptr, &ws) != 0) throw std::runtime_error("no pseudo-terminal");
  ::fcntl(m, F_SETFD, FD_CLOEXEC);
  ::fcntl(m, F_SETFL, ::fcntl(m, F_GETFL) | O_NONBLOCK);
  struct Limit {
    int resource;
    unsigned long value;
  } limits[] = {{RLIMIT_AS, o.address_space},
                {RLIMIT_FSIZE, o.file_size},
                {RLIMIT_CPU, o.cpu_seconds},
                {RLIMIT_CORE, 0}};
  const char* dir = cwd.c_str();
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(m), ::close(s);
    throw std::runtime_error("cannot fork");
  }
  // setsid makes the child a session leader without a terminal, which TIOCSCTTY requires.
  // close_range comes after the dup2 calls and closes both original ends, along with whatever else
  // the server had open.
  if (pid == 0) {
    ::setsid();
    ::ioctl(s, TIOCSCTTY, 0);
    ::dup2(s, 0), ::dup2(s, 1), ::dup2(s, 2);
    ::close_range(3, ~0u, 0);
    // Blocked and ignored signals survive exec, so without this reset the program would inherit
    // the server's choices.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGCHLD}) ::signal(sig, SIG_DFL);
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    // Without a sandbox the program should still not outlive the server.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const Limit& l : limits) {
      // Zero means no limit, except for core files, where it is the limit itself and stops dumps.
      if (l.value == 0 && l.resource != RLIMIT_CORE) continue;
      // Soft and hard limits are equal, so the program cannot raise its own; for CPU time, 60
      // seconds become 60 soft and 65 hard.
      rlimit r{l.value, l.value};
      // The CPU limit's soft part comes first, so the program hears SIGXCPU before the kill.
      if (l.resource == RLIMIT_CPU) r.rlim_max = l.value + 5;
      ::setrlimit(l.resource, &r);
    }
    if (o.uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(o.gid)) != 0 ||
                       ::setuid(static_cast<uid_t>(o.uid)) != 0))
      ::_exit(126);
    // Runs as the visitor's user, so the 0700 directory must have been handed to that same user by
    // make_pack_copy.
    if (::chdir(dir) != 0) ::_exit(126);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(s);
  *master = m;
  // The parent's slave end is closed by now, so the master reports a hangup once the last process
  // holding the terminal is gone. The caller owns the master and has to reap the child; a failed
  // start shows only as exit status 126 or 127.
  return pid;
}

}  // namespace serve
