/*
 * Joins a TCP socket to libtelnet and a libvterm screen. pump() drains the socket into
 * telnet_recv, which calls VisitorCallbacks::event: data goes to the terminal, and protocol bytes
 * to be sent gather in out_. flush() writes out_ as far as the socket takes it and leaves the rest
 * for a later pump() or send_keys().
 */
#include "tests/e2e/telnet_visitor.h"

#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace e2e {

namespace {

// The second column is this side, the third the server: type and window size are offered here but
// not wanted back. The -1 entry ends the table.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {-1, 0, 0},
};

// telnet_send only queues into out_ through the SEND event; pump() flushes once its read loop is
// done.
void vterm_reply(const char* bytes, size_t len, void* user) {
  // What the terminal answers (a cursor position report) goes back to the server.
  telnet_send(static_cast<telnet_t*>(user), bytes, len);
}

}  // namespace

struct VisitorCallbacks {
  static int damage(VTermRect, void* user) {
    ++static_cast<TelnetVisitor*>(user)->changes_;
    return 1;
  }
  static void event(telnet_t* t, telnet_event_t* ev, void* user);
};

TelnetVisitor::TelnetVisitor(const std::string& source, int port, const std::string& terminal)
    : terminal_(terminal) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(uint16_t(port));
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    // Saved before close(), which may change errno. The destructor does not run when a constructor
    // throws, so the socket is closed here.
    const std::string why = strerror(errno);
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot connect from " + source + ": " + why);
  }
  telnet_ = telnet_init(kOptions, &VisitorCallbacks::event, 0, this);
  vt_ = vterm_new(25, 80);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, vterm_reply, telnet_);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer; visitors can share it, as the visitor itself
  // travels as the user argument.
  static VTermScreenCallbacks callbacks{};
  callbacks.damage = &VisitorCallbacks::damage;
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

TelnetVisitor::~TelnetVisitor() {
  hang_up();
  telnet_free(telnet_);
  vterm_free(vt_);
}

void TelnetVisitor::hang_up() {
  if (fd_ >= 0) close(fd_);
  // With -1 here a second call, such as the destructor's, does not close a descriptor number that
  // may since belong to something else.
  fd_ = -1;
  ended_ = true;
}

void VisitorCallbacks::event(telnet_t* t, telnet_event_t* ev, void* user) {
  auto* self = static_cast<TelnetVisitor*>(user);
  switch (ev->type) {
    case TELNET_EV_DATA: vterm_input_write(self->vt_, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: self->out_.append(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t, self->terminal_.c_str());
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
        // Two big-endian 16-bit numbers, 80 columns then 25 rows. They must match vterm_new(25,
        // 80), which takes rows first.
        const char size[] = {0, 80, 0, 25};
        telnet_begin_sb(t, TELNET_TELOPT_NAWS);
        telnet_send(t, size, sizeof size);
        telnet_finish_sb(t);
      }
      break;
    case TELNET_EV_ERROR: self->ended_ = true; break;
    default: break;
  }
}

bool TelnetVisitor::pump() {
  if (!open()) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      bytes_in_ += uint64_t(n);
      telnet_recv(telnet_, buf, size_t(n));
      continue;
    }
    // Zero means the peer closed. EAGAIN only means that nothing more has arrived, so the visitor
    // stays open.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) ended_ = true;
    break;
  }
  flush();
  return open();
}

void TelnetVisitor::send_keys(std::string_view bytes) {
  telnet_send(telnet_, bytes.data(), bytes.size());
  flush();
}

void TelnetVisitor::flush() {
  while (!out_.empty() && fd_ >= 0) {
    const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ended_ = true;
      return;
    }
    // A send may take only a part: of 100 bytes with 60 taken, the last 40 stay queued in order.
    out_.erase(0, size_t(n));
  }
}

std::string TelnetVisitor::screen() const {
  std::string text;
  char row[80 * 4 + 1];
  for (int r = 0; r < 25; ++r) {
    // The rectangle is start row, end row, start column, end column, with the ends exclusive: the
    // first row is {0, 1, 0, 80}.
    const size_t n = vterm_screen_get_text(screen_, row, sizeof row - 1, VTermRect{r, r + 1, 0, 80});
    text.append(row, n);
    text += '\n';
  }
  return text;
}

}  // namespace e2e
