// qpack-serve: serves the pack to visitors over SSH and telnet; `qpack-serve inbox ...`
// reads the applications they sent.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/cp437/cp437.h"
#include "serve/server.h"
#include "serve/inbox_open.h"
#include "serve/postgres_inbox.h"

namespace {

// Printed on stdout for --help, and on stderr after the reason whenever usage_error runs.
const char kUsage[] =
    "Usage: qpack-serve --pack DIR [--state DIR] [--ssh PORT] [--telnet PORT] [--http PORT]\n"
    "                   [--listen ADDR]... [--program NAME] [--programs DIR] [--max-visitors N]\n"
    "                   [--max-per-address N] [--connections-per-minute N] [--handshake-seconds N]\n"
    "                   [--idle-minutes N] [--session-minutes N] [--no-sandbox] [--inbox postgresql://...]\n"
    "                   [--proxy-protocol --trusted-proxy ADDR[/BITS]...]\n"
    "       qpack-serve inbox [--state DIR] [--inbox postgresql://...]\n"
    "                   list | show ID | export DIR | delete ID\n"
    "Serves the pack: each visitor gets the program (viewshell by default) in a private copy\n"
    "of the pack, sandboxed. SSH on port 2222 and telnet on 2323 of the loopback address\n"
    "unless told otherwise (a port of 0 picks a free one, \"off\" turns the protocol off);\n"
    "--http PORT also serves the pack to browsers, as a page on that port.\n"
    "The inbox is inbox.db in the state directory, or the PostgreSQL database --inbox names,\n"
    "shared by several servers. Behind a balancer, --proxy-protocol reads the visitor's\n"
    "address from the PROXY header the balancers at the --trusted-proxy addresses send.\n";

// The inbox command falls back to this when neither QPACK_STATE nor --state is given, the server
// when --state is missing or empty.
const char kDefaultState[] = "/var/lib/qpack-serve";

// Returns 2, the exit status for a wrong command line, so that callers can write `return
// usage_error(...)`. Failures at run time exit with 1 instead.
int usage_error(const std::string& why) {
  std::cerr << "qpack-serve: " << why << "\n" << kUsage;
  return 2;
}

// Reads a whole decimal number between lo and hi, both included. On failure *out keeps its old
// value.
bool number(const char* s, long lo, long hi, long* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a leftover value would make
  // a good number look bad.
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // An empty string has no digits, and a leftover tail means the text was not all number: "80x"
  // stops at the x and is refused.
  if (!*s || *end || errno || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Ids start at 1, so -1 cannot be mistaken for one. The upper limit of 2147483647 fits a long even
// where that has 32 bits.
int64_t parse_id(const char* s) {
  long v = 0;
  return number(s, 1, 0x7FFFFFFF, &v) ? v : -1;
}

// Runs one inbox verb and returns the exit status: 0 when done, 1 when the id is unknown or the
// inbox throws, 2 for a wrong command line. Options are accepted only before the verb, because the
// verb checks count the words that follow it.
int inbox_command(int argc, char** argv) {
  // QPACK_STATE replaces the built-in default, and a --state option read below replaces both.
  std::string state = std::getenv("QPACK_STATE") ? std::getenv("QPACK_STATE") : kDefaultState;
  std::string inbox_spec;
  int i = 2;
  while (i + 1 < argc && (std::strcmp(argv[i], "--state") == 0 || std::strcmp(argv[i], "--inbox") == 0)) {
    (std::strcmp(argv[i], "--state") == 0 ? state : inbox_spec) = argv[i + 1];
    // Options go in pairs. A --state or --inbox that ends the line has no value, so the loop
    // leaves it to be read as the verb, which ends in the usage error at the bottom.
    i += 2;
  }
  if (i >= argc) return usage_error("inbox: list, show ID, export DIR or delete ID");
  std::string verb = argv[i];
  try {
    auto opened = serve::open_group_inbox(inbox_spec, state);
    serve::Inbox& inbox = *opened;
    // Each verb checks for the exact number of words, so extra arguments lead to the usage error
    // and are not silently ignored.
    if (verb == "list" && i + 1 == argc) {
      for (const auto& a : inbox.list()) {
        // The fingerprint brings its own two leading spaces, so a line without one has no trailing
        // blanks. The temporary string behind c_str() lives until printf returns.
        std::printf("%lld  %s  %-7s  %-6s  %-15s  %s%s\n", static_cast<long long>(a.id),
                    a.received_utc.c_str(), a.kind.c_str(), a.protocol.c_str(), a.remote_address.c_str(),
                    a.terminal.empty() ? "-" : a.terminal.c_str(),
                    a.key_fingerprint.empty() ? "" : ("  " + a.key_fingerprint).c_str());
      }
      return 0;
    }
    if ((verb == "show" || verb == "delete") && i + 2 == argc) {
      int64_t id = parse_id(argv[i + 1]);
      if (id < 0) return usage_error("not an id: " + std::string(argv[i + 1]));
      if (verb == "delete") {
        // remove() tells whether the id existed, so deleting the same id twice gives status 0 and
        // then 1.
        if (inbox.remove(id)) return 0;
        std::cerr << "qpack-serve: no application " << id << "\n";
        return 1;
      }
      auto a = inbox.get(id);
      if (!a) {
        std::cerr << "qpack-serve: no application " << id << "\n";
        return 1;
      }
      // The key takes two arguments, the ", key " label and the fingerprint, and both are empty
      // when the visitor had no key.
      std::printf("Application %lld: %s, %s\nFrom %s over %s, terminal %s%s%s, session %s\n\n",
                  static_cast<long long>(a->id), a->kind.c_str(), a->received_utc.c_str(),
                  a->remote_address.c_str(), a->protocol.c_str(),
                  a->terminal.empty() ? "-" : a->terminal.c_str(), a->key_fingerprint.empty() ? "" : ", key ",
                  a->key_fingerprint.c_str(), a->session_id.c_str());
      // The answers are code page 437 text with DOS line ends: shown as UTF-8 lines.
      std::string text;
      for (char c : a->bytes) {
        // Dropping the carriage return turns each DOS line end into a single newline.
        if (c == '\r') continue;
        // 0x1A is the DOS end-of-file mark, and nothing after it is shown. For example the bytes
        // A, CR, LF, 0x01, 0x1A, Z print as A, a newline and the glyph for 0x01.
        if (c == '\x1a') break;
        if (c == '\n')
          text += '\n';
        else if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
          text += pc::cp437_glyph(static_cast<uint8_t>(c));
        else
          text += pc::cp437_to_utf8(std::string_view(&c, 1));
      }
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Ends the last line when the answers do not, so that the shell prompt starts on a line of
      // its own.
      if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
      return 0;
    }
    if (verb == "export" && i + 2 == argc) {
      for (const auto& name : serve::export_inbox(inbox, argv[i + 1])) std::printf("%s\n", name.c_str());
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "qpack-serve: " << e.what() << "\n";
    return 1;
  }
  // Reached by an unknown verb or a wrong number of arguments, since each branch that matched has
  // returned.
  return usage_error("inbox: list, show ID, export DIR or delete ID");
}

}  // namespace

int main(int argc, char** argv) {
  // The word counts only as the first argument; anywhere later it is an unknown option or some
  // option's value.
  if (argc >= 2 && std::strcmp(argv[1], "inbox") == 0) return inbox_command(argc, argv);
  serve::ServerConfig c;
  // Empty stands for "not given" until the options are read; the default is filled in afterwards.
  c.state = "";
  std::vector<std::string> listen;
  bool no_sandbox = false;
  std::string inbox_spec;
#ifdef QPACK_SANITIZED
  // A program built with the address sanitizer reserves terabytes of address space.
  c.sandbox.address_space = 0;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the word after the current option and moves the loop's own i past it, so the value is
    // not read as an option next. It exits on the spot when there is none, as its return value is
    // the word and not a status.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        usage_error(a + " needs " + what);
        std::exit(2);
      }
      return argv[++i];
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--pack") {
      c.pack = value("a directory");
    } else if (a == "--programs") {
      c.programs = value("a directory");
    } else if (a == "--state") {
      c.state = value("a directory");
    } else if (a == "--program") {
      c.program = value("a program name");
      // Only a bare name passes: "a/b", "..", ".hidden" and the empty string are all refused, so
      // the value cannot lead out of a directory it is joined to.
      if (c.program.find('/') != std::string::npos || c.program.empty() || c.program[0] == '.')
        return usage_error("--program takes the name of a program in the pack");
    } else if (a == "--listen") {
      // Gathered apart from c.listen, so that the first --listen replaces the configured addresses
      // and further ones add to it.
      listen.push_back(value("an address"));
    } else if (a == "--ssh" || a == "--telnet" || a == "--http") {
      std::string v = value("a port");
      // -1 stands for a protocol that is off. It differs from 0, which number() lets through as a
      // real choice.
      int port = -1;
      if (v != "off") {
        if (!number(v.c_str(), 0, 65535, &n)) return usage_error("not a port: " + v);
        port = static_cast<int>(n);
      }
      (a == "--ssh" ? c.ssh_port : a == "--telnet" ? c.telnet_port : c.http_port) = port;
    } else if (a == "--max-visitors" || a == "--max-per-address" || a == "--connections-per-minute") {
      std::string v = value("a number");
      // The upper limit also keeps the cast to int below from losing anything.
      if (!number(v.c_str(), 1, 100000, &n)) return usage_error("not a number: " + v);
      (a == "--max-visitors"      ? c.max_visitors
       : a == "--max-per-address" ? c.max_per_address
                                  : c.connections_per_minute) = static_cast<int>(n);
    } else if (a == "--idle-minutes" || a == "--session-minutes") {
      std::string v = value("minutes");
      if (!number(v.c_str(), 1, 100000, &n)) return usage_error("not a number: " + v);
      (a == "--idle-minutes" ? c.idle : c.session_cap) = std::chrono::minutes(n);
    } else if (a == "--handshake-seconds") {
      std::string v = value("seconds");
      if (!number(v.c_str(), 1, 3600, &n)) return usage_error("not a number: " + v);
      c.handshake = std::chrono::seconds(n);
    } else if (a == "--no-sandbox") {
      no_sandbox = true;
    } else if (a == "--inbox") {
      inbox_spec = value("a postgresql:// address");
      if (!serve::is_postgres_inbox(inbox_spec)) return usage_error("--inbox takes a postgresql:// address");
    } else if (a == "--proxy-protocol") {
      c.proxy_protocol = true;
    } else if (a == "--trusted-proxy") {
      std::string v = value("an address");
      auto range = serve::parse_address_range(v);
      if (!range) return usage_error("not an address or ADDR/BITS: " + v);
      c.trusted_proxies.push_back(*range);
    } else {
      return usage_error("unknown option " + a);
    }
  }
  if (c.pack.empty()) return usage_error("--pack is needed");
  if (c.state.empty()) c.state = kDefaultState;
  // The two options are accepted only together: the header without a list of senders is refused
  // here, and a list that nothing would use is refused next.
  if (c.proxy_protocol && c.trusted_proxies.empty())
    return usage_error("--proxy-protocol needs the balancers' addresses (--trusted-proxy)");
  if (!c.proxy_protocol && !c.trusted_proxies.empty())
    return usage_error("--trusted-proxy is for --proxy-protocol");
  if (!listen.empty()) c.listen = listen;
  // Brackets are for URLs; the listener takes the bare address.
  for (auto& l : c.listen)
    if (l.size() > 2 && l.front() == '[' && l.back() == ']') l = l.substr(1, l.size() - 2);
  c.sandbox.enabled = !no_sandbox;
  // A variable that is set but empty counts as unset and leaves the configured bwrap alone.
  if (const char* b = std::getenv("QPACK_BWRAP"); b && *b) c.sandbox.bwrap = b;
  serve::choose_user(c.sandbox);
  // Comes after the enabled flag, the bwrap path and choose_user, so that it judges the settings
  // the server will run with. An empty answer means there is nothing to object to.
  std::string why = serve::check_sandbox(c.sandbox);
  if (!why.empty()) {
    std::cerr << "qpack-serve: " << why << "\nqpack-serve: refusing to serve visitors without a sandbox; "
              << "--no-sandbox runs the programs unconfined\n";
    return 1;
  }
  if (no_sandbox)
    std::cerr << "qpack-serve: WARNING: running without a sandbox (--no-sandbox): visitors' programs are not "
                 "confined\n";
  try {
    // Locals are destroyed in reverse order, so the server goes first, then the inbox, and last
    // the loop it was given.
    serve::EventLoop loop;
    ::mkdir(c.state.c_str(), 0711);
    // Builds the whole line first and hands it over in one write, so that its parts are not spread
    // over several calls.
    auto log = [](const std::string& line) {
      std::string l = "qpack-serve: " + line + "\n";
      (void)!::write(2, l.data(), l.size());
    };
    // Opened after the mkdir above, because without --inbox the database is a file in the state
    // directory.
    auto inbox = serve::open_server_inbox(inbox_spec, c.state, log);
    serve::Server server(loop, c, *inbox);
    if (!server.host_key_fingerprint().empty()) server.log("SSH host key " + server.host_key_fingerprint());
    bool stopping = false;
    serve::Clock::time_point deadline{};
    for (;;) {
      loop.run_once(std::chrono::seconds(1));
      // Tested before the deadline, so a shutdown that finishes in time is not reported as too
      // long.
      if (server.finished()) break;
      // `stopping` makes this happen once. Without it each turn would move the deadline on and it
      // would never be reached. A shutdown first seen at 10.0 s gets its deadline at 14.5 s, and
      // the first turn from then on leaves the loop.
      if (server.shutting_down() && !stopping) {
        stopping = true;
        deadline = loop.now() + std::chrono::milliseconds(4500);
      }
      if (stopping && loop.now() >= deadline) {
        server.log("shutdown took too long: " + std::to_string(server.sessions()) + " session(s) cut off");
        break;
      }
    }
    // Logged after both ways out of the loop, the finished shutdown and the one cut short.
    server.log("stopped");
  } catch (const std::exception& e) {
    std::cerr << "qpack-serve: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
