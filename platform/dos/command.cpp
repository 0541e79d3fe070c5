#include "platform/dos/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos/ansi_console.h"
#include "platform/dos/files.h"
#include "platform/dos/names.h"
#include "platform/files/safe_replace.h"
#include "platform/process/child.h"
#include "platform/process/endings.h"

namespace pc::dos {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

struct Parsed {
  std::vector<std::string> words;
  std::string out_target;  // empty: the console
  bool append = false;
  std::string in_source;
};

// Splits at blanks and takes out "> x", ">> x" and "< x" wherever they stand, as DOS does.
Parsed parse(const std::string& line) {
  Parsed p;
  size_t i = 0, n = line.size();
  auto word = [&]() {
    std::string w;
    while (i < n && !blank(line[i]) && line[i] != '>' && line[i] != '<') w += line[i++];
    return w;
  };
  while (i < n) {
    if (blank(line[i])) {
      ++i;
    } else if (line[i] == '>' || line[i] == '<') {
      bool out = line[i] == '>';
      ++i;
      bool append = out && i < n && line[i] == '>';
      if (append) ++i;
      while (i < n && blank(line[i])) ++i;
      std::string target = word();
      if (out) {
        p.out_target = target.empty() ? "NUL" : target;
        p.append = append;
      } else {
        p.in_source = target;
      }
    } else {
      p.words.push_back(word());
    }
  }
  return p;
}

// DOS devices by their base name, with any extension.
std::string device(const std::string& name) {
  std::string u = upper_ascii(name);
  size_t sep = u.find_last_of("\\/");
  if (sep != std::string::npos) u.erase(0, sep + 1);
  u = u.substr(0, u.find('.'));
  return u == "NUL" || u == "CON" ? u : "";
}

// Where the output of one command goes.
class Output {
 public:
  explicit Output(Machine& m) : m_(m) {}
  ~Output() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Opens the redirection target; false when the file cannot be made.
  bool open(const std::string& target, bool append) {
    if (target.empty() || device(target) == "CON") return true;
    if (device(target) == "NUL") {
      null_ = true;
      return true;
    }
    auto name = parse_name(target);
    if (!name || name->find_first_of("?*") != std::string::npos) return false;
    std::filesystem::path path = name_for_create(*name);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path.c_str(), flags, 0666);
    return fd_ >= 0;
  }
  void write(std::string_view bytes) {
    if (null_) return;
    if (fd_ < 0) {
      AnsiConsole(m_).write(bytes);
      return;
    }
    files::write_all(fd_, bytes);
  }
  void message(const std::string& text) { write(text + "\r\n"); }
  // The descriptor a child's standard output goes to: -1 keeps ours.
  int child_fd() {
    if (null_ && fd_ < 0) fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd_;
  }

 private:
  Machine& m_;
  int fd_ = -1;
  bool null_ = false;
};

const char kBadCommand[] = "Bad command or file name";
const char kFileNotFound[] = "File not found";

void type(const std::vector<std::string>& args, Output& out) {
  if (args.size() < 2) return out.message("Required parameter missing");
  auto name = parse_name(args[1]);
  if (!name || name->find_first_of("?*") != std::string::npos) return out.message(kFileNotFound);
  // In pieces, so a file of any size costs one buffer; Ctrl-Z ends the text. A missing
  // file is found missing by the read.
  try {
    read_pieces(*name, [&](std::string_view piece) {
      size_t end = piece.find('\x1A');
      out.write(piece.substr(0, end));
      return end == std::string_view::npos;
    });
  } catch (const RuntimeError&) {
    return out.message(kFileNotFound);
  }
}

void ren(const std::vector<std::string>& args, Output& out) {
  if (args.size() < 3) return out.message("Required parameter missing");
  auto from = parse_name(args[1]);
  auto to = parse_name(args[2]);
  if (!from || from->find_first_of("?*") != std::string::npos || !resolve(*from))
    return out.message(kFileNotFound);
  int r = to ? rename_file(*from, *to) : 5;
  if (r == 2) return out.message(kFileNotFound);
  if (r != 0) out.message("Duplicate file name or file not found");
}

// The host file a program name stands for: the extension given, else .COM, .EXE, .BAT.
std::optional<std::filesystem::path> program(const std::string& word) {
  auto name = parse_name(word);
  if (!name || name->find_first_of("?*") != std::string::npos) return std::nullopt;
  std::filesystem::path dir;
  std::string last;
  split_path(*name, dir, last);
  size_t dot = last.find('.');
  if (dot != std::string::npos) {
    std::string ext = upper_ascii(last.substr(dot + 1));
    if (ext != "COM" && ext != "EXE" && ext != "BAT") return std::nullopt;
    return resolve(*name);
  }
  for (const char* ext : {".COM", ".EXE", ".BAT"})
    if (auto p = resolve(*name + ext)) return p;
  return std::nullopt;
}

// What a child writes to its standard error is kept up to this size for the screen.
constexpr size_t kMessageBytes = 4096;

// Reads the child's messages until it has ended (a grandchild holding the pipe open does not
// keep us waiting), then reaps it.
void collect_and_wait(pid_t pid, int err_fd, std::string& messages) {
  bool open = true;
  for (;;) {
    pollfd p{open ? err_fd : -1, POLLIN, 0};
    int n = ::poll(&p, 1, 200);
    if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[4096];
      ssize_t k = ::read(err_fd, buf, sizeof buf);
      if (k > 0) {
        messages.append(
            buf, std::min(static_cast<size_t>(k), kMessageBytes - std::min(kMessageBytes, messages.size())));
        continue;
      }
      if (k == 0 || errno != EINTR) open = false;  // end of the pipe: every writer is gone
    }
    if (process::child_ended(pid, false)) break;
  }
  // What the child wrote just before it ended.
  for (pollfd p{err_fd, POLLIN, 0}; open && ::poll(&p, 1, 0) > 0;) {
    char buf[4096];
    ssize_t k = ::read(err_fd, buf, sizeof buf);
    if (k <= 0) break;
    messages.append(
        buf, std::min(static_cast<size_t>(k), kMessageBytes - std::min(kMessageBytes, messages.size())));
  }
}

// Types a child's messages at the cursor; its lines end in LF alone.
void show_messages(Machine& m, const std::string& messages) {
  std::string text;
  for (size_t i = 0; i < messages.size(); ++i) {
    if (messages[i] == '\n' && (i == 0 || messages[i - 1] != '\r')) text += '\r';
    text += messages[i];
  }
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  AnsiConsole(m).write(text);
}

// Runs the child with the terminal handed over; false when the host cannot execute it.
// `messages` gets what the child wrote to its standard error.
bool run_child(Machine& m, const std::filesystem::path& path, const std::vector<std::string>& args,
               int out_fd, int in_fd, std::string& messages) {
  std::string file = path.has_parent_path() ? path.string() : "./" + path.string();
  std::vector<std::string> argv_s{file};
  argv_s.insert(argv_s.end(), args.begin() + 1, args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw RuntimeError(err::kOutOfMemory, "cannot start a program");
  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw RuntimeError(err::kOutOfMemory, "cannot start a program");
  }
  m.suspend_for_child();
  pid_t pid = process::start_child([&] {
    if (out_fd >= 0) ::dup2(out_fd, STDOUT_FILENO);
    if (in_fd >= 0) ::dup2(in_fd, STDIN_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_DFL);  // ignored only for our own file replacements
    // execv, never a path search or a shell fallback.
    ::execv(file.c_str(), argv.data());
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  });
  ::close(report[1]);
  ::close(err_pipe[1]);
  bool started = pid > 0;
  if (started) {
    int e = 0;
    ssize_t k;
    do k = ::read(report[0], &e, sizeof e);
    while (k < 0 && errno == EINTR);
    started = k <= 0;
    collect_and_wait(pid, err_pipe[0], messages);
  }
  ::close(report[0]);
  ::close(err_pipe[0]);
  m.resume_after_child();
  if (pid < 0) throw RuntimeError(err::kOutOfMemory, "cannot start a program");
  return started;
}

}  // namespace

bool RunCommand(Machine& m, const std::string& line) {
  Parsed p = parse(line);
  if (p.words.empty()) return false;
  Output out(m);
  if (!out.open(p.out_target, p.append)) {
    AnsiConsole(m).write("File creation error\r\n");
    return false;
  }
  std::string verb = upper_ascii(p.words[0]);
  if (verb == "TYPE") {
    type(p.words, out);
    return false;
  }
  if (verb == "REN" || verb == "RENAME") {
    ren(p.words, out);
    return false;
  }

  auto path = program(p.words[0]);
  int in_fd = -1;
  if (path && !p.in_source.empty()) {
    auto in = parse_name(p.in_source);
    auto in_path = in ? resolve(*in) : std::nullopt;
    if (device(p.in_source) == "NUL") in_path = "/dev/null";
    if (!in_path || (in_fd = ::open(in_path->c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
      out.message(kFileNotFound);
      return false;
    }
  }
  std::string messages;
  bool ran = path && run_child(m, *path, p.words, out.child_fd(), in_fd, messages);
  if (in_fd >= 0) ::close(in_fd);
  if (!ran) out.message(kBadCommand);
  // Under DOS a program's complaints appeared on the screen; so they do here.
  if (messages.empty() || process::held_signal()) return false;
  show_messages(m, messages);
  return true;
}

}  // namespace pc::dos
