#pragma once
// The telnet side of a visitor's connection, without sockets: bytes from the visitor in,
// keys, sizes and terminal types out, and the bytes to send back. Built on libtelnet.
//
// What the server asks for: NAWS (window size), TTYPE (every type the client offers, in
// turn), BINARY both ways, SGA both ways, and ECHO by the server (the program draws
// everything). CR NUL and CR LF from the visitor arrive as CR; 0xFF is escaped both ways.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace serve {

class TelnetProtocol {
 public:
  TelnetProtocol();
  ~TelnetProtocol();
  TelnetProtocol(const TelnetProtocol&) = delete;
  TelnetProtocol& operator=(const TelnetProtocol&) = delete;

  // The opening negotiation; its bytes go to wire().
  void start();
  // Bytes from the visitor.
  void receive(std::string_view bytes);
  // Bytes for the visitor (escaped here).
  void send(std::string_view bytes);

  // What to write to the socket; the caller takes it out.
  std::string& wire() { return wire_; }
  // Keys since the last take.
  std::string take_input() { return std::exchange(input_, {}); }

  // True once the terminal is known: NAWS and TTYPE answered or refused.
  bool settled() const { return size_done_ && types_done_; }
  // True when the size changed since the last call.
  bool take_resize() { return std::exchange(resized_, false); }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  // The types in the order offered ("" when none), lower-cased.
  const std::vector<std::string>& terminal_types() const { return types_; }
  std::string terminal_type() const { return types_.empty() ? std::string() : types_.front(); }

  static constexpr size_t kMaxTypes = 8;
  static constexpr size_t kMaxTypeLength = 64;

 private:
  static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
  void handle(telnet_event_t* ev);
  void data(const char* p, size_t n);
  void terminal_type_is(std::string name);

  telnet_t* telnet_;
  enum class Scan { kData, kIac, kWont, kOption, kSub, kSubIac } scan_ = Scan::kData;
  std::string wire_, input_;
  bool after_cr_ = false;
  bool size_done_ = false, types_done_ = false, resized_ = false;
  int cols_ = 80, rows_ = 25;
  std::vector<std::string> types_;
};

}  // namespace serve
