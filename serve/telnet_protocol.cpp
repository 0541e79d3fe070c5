#include "serve/telnet_protocol.h"

#include <libtelnet.h>

#include <utility>

#include "serve/transport.h"

namespace serve {

namespace {

// Each side's stance on the options: the server does ECHO, SGA and BINARY itself, and asks
// the client for NAWS, TTYPE, SGA and BINARY. Everything else is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0}};

}  // namespace

TelnetProtocol::TelnetProtocol() : telnet_(telnet_init(kOptions, &TelnetProtocol::on_event, 0, this)) {}

TelnetProtocol::~TelnetProtocol() { telnet_free(telnet_); }

void TelnetProtocol::start() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetProtocol::receive(std::string_view bytes) {
  // libtelnet tells nothing of a refusal of what it asked for (WONT to its DO), so the
  // refusals are picked out here, on the way in.
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    switch (scan_) {
      case Scan::kData:
        if (b == TELNET_IAC) scan_ = Scan::kIac;
        break;
      case Scan::kIac:
        scan_ = b == TELNET_WONT                                           ? Scan::kWont
                : b == TELNET_SB                                           ? Scan::kSub
                : (b == TELNET_WILL || b == TELNET_DO || b == TELNET_DONT) ? Scan::kOption
                                                                           : Scan::kData;
        break;
      case Scan::kWont:
        if (b == TELNET_TELOPT_TTYPE) types_done_ = true;
        if (b == TELNET_TELOPT_NAWS) size_done_ = true;
        scan_ = Scan::kData;
        break;
      case Scan::kOption: scan_ = Scan::kData; break;
      case Scan::kSub:
        if (b == TELNET_IAC) scan_ = Scan::kSubIac;
        break;
      case Scan::kSubIac: scan_ = b == TELNET_SE ? Scan::kData : Scan::kSub; break;
    }
  }
  telnet_recv(telnet_, bytes.data(), bytes.size());
}

void TelnetProtocol::send(std::string_view bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

void TelnetProtocol::on_event(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetProtocol*>(self)->handle(ev);
}

void TelnetProtocol::handle(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA: data(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: wire_.append(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) types_done_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) size_done_ = true;
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_IS) terminal_type_is(ev->ttype.name ? ev->ttype.name : "");
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
        auto b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
        int c = clamp_cols(b[0] << 8 | b[1]);
        int r = clamp_rows(b[2] << 8 | b[3]);
        if (c != cols_ || r != rows_ || !size_done_) resized_ = true;
        cols_ = c;
        rows_ = r;
        size_done_ = true;
      }
      break;
    default:
      // Warnings and errors (an overlong subnegotiation among them) drop what they were
      // about; the connection goes on.
      break;
  }
}

void TelnetProtocol::data(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\0' || c == '\n') continue;
    }
    input_ += c;
    if (c == '\r') after_cr_ = true;
  }
}

void TelnetProtocol::terminal_type_is(std::string name) {
  if (types_done_) return;
  if (name.size() > kMaxTypeLength) name.resize(kMaxTypeLength);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Only the characters terminal names use reach the program's environment.
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
    if (!ok) c = '_';
  }
  // A client repeats its last type (or starts over) when it has offered them all.
  bool seen = false;
  for (auto& t : types_) seen = seen || t == name;
  if (seen || name.empty()) {
    types_done_ = true;
    return;
  }
  types_.push_back(name);
  if (types_.size() >= kMaxTypes) {
    types_done_ = true;
    return;
  }
  telnet_ttype_send(telnet_);
}

}  // namespace serve
