#pragma once
// A visitor's connection as a session sees it, whatever carries it (SSH, telnet, or any
// other kind added later, such as a WebSocket): bytes to and from the visitor, the size of
// the visitor's terminal, what the visitor announced, and the end of the connection.
//
// Contract:
// - A transport is made by its protocol front end (see listener.h) and handed to the server
//   once the visitor's terminal is known (type and size settled, or given up waiting);
//   from then on it reports to the TransportEvents it was given.
// - send() takes what it can without blocking and returns how many bytes it took; the
//   caller keeps the rest (bounded) and tries again after on_writable().
// - Bytes are carried as they are: a transport escapes or frames them for its protocol, and
//   never converts character sets.
// - close() ends the connection after flushing what was already taken, as far as that can
//   be done without blocking; after close() no event is reported.
#include <cstddef>
#include <string>
#include <string_view>

namespace serve {

class TransportEvents {
 public:
  virtual ~TransportEvents() = default;
  virtual void on_input(std::string_view bytes) = 0;   // keys from the visitor
  virtual void on_resize(int cols, int rows) = 0;      // already clamped
  virtual void on_writable() = 0;                      // send() can take more
  virtual void on_closed(const std::string& why) = 0;  // the visitor went away
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void set_events(TransportEvents* events) = 0;

  virtual size_t send(std::string_view bytes) = 0;
  // Bytes taken by send() that have not yet left for the visitor.
  virtual size_t pending() const = 0;
  virtual void close(const std::string& why) = 0;

  virtual std::string protocol() const = 0;        // "ssh", "telnet", ...
  virtual std::string remote_address() const = 0;  // "192.0.2.7" or "2001:db8::7"
  virtual std::string terminal_type() const = 0;   // as announced, "" when none was
  virtual std::string user_name() const { return {}; }
  virtual std::string key_fingerprint() const { return {}; }  // "SHA256:...", or ""
  virtual int cols() const = 0;
  virtual int rows() const = 0;
  // The character set the visitor asked for outright ("cp437", "utf8"), or "".
  virtual std::string charset_request() const { return {}; }
};

// Terminal sizes are clamped to this range before anyone sees them.
constexpr int kMinSide = 1;
constexpr int kMaxCols = 1000;
constexpr int kMaxRows = 500;
inline int clamp_cols(long v) { return v < kMinSide ? 80 : v > kMaxCols ? kMaxCols : static_cast<int>(v); }
inline int clamp_rows(long v) { return v < kMinSide ? 25 : v > kMaxRows ? kMaxRows : static_cast<int>(v); }

}  // namespace serve
