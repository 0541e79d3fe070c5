/*
 * Plays many browser visitors from one libwebsockets context, which moves only while service()
 * runs. The callback finds its Visitor through the connection's opaque pointer, joins incoming
 * pieces, counts them and hands each whole message to apply(), which updates the glyph grid that
 * text() reads. key() only queues a message and asks for a writable callback, which sends it.
 */
#include "bench/web_visitor.h"

#include <libwebsockets.h>

#include <chrono>
#include <cstring>

namespace web_bench {

namespace {

int callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
  auto* v = static_cast<Visitor*>(lws_get_opaque_user_data(wsi));
  if (!v) return 0;
  switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED: v->open = true; break;
    case LWS_CALLBACK_CLIENT_RECEIVE:
      v->partial.append(static_cast<const char*>(in), len);
      // A message can arrive in several pieces; it is whole only at the last fragment with no
      // payload left to come.
      if (lws_is_final_fragment(wsi) && !lws_remaining_packet_payload(wsi)) {
        size_t n = v->partial.size();
        v->payload += n;
        // Frame headers by payload length, without a mask: 125 bytes count as 127, 126 as 130,
        // 70000 as 70010.
        v->wire += n + (n < 126 ? 2 : n < 65536 ? 4 : 10);
        ++v->messages;
        v->apply(v->partial);
        v->partial.clear();
      }
      break;
    case LWS_CALLBACK_CLIENT_WRITEABLE:
      if (!v->outbox.empty()) {
        std::string m = std::move(v->outbox.front());
        v->outbox.pop_front();
        // libwebsockets writes the frame header into the LWS_PRE bytes before the payload.
        std::vector<unsigned char> buf(LWS_PRE + m.size());
        std::memcpy(buf.data() + LWS_PRE, m.data(), m.size());
        lws_write(wsi, buf.data() + LWS_PRE, m.size(), LWS_WRITE_BINARY);
        if (!v->outbox.empty()) lws_callback_on_writable(wsi);
      }
      break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
      v->closed = true;
      // From here key() only queues and no longer touches the dead connection.
      v->wsi = nullptr;
      break;
    default: break;
  }
  return 0;
}

const lws_protocols kProtocols[] = {
    {"qpack-screen", callback, 0, 65536, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

std::string Visitor::text() const {
  std::string out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) out += static_cast<char>(glyphs[static_cast<size_t>(r) * cols + c]);
    out += '\n';
  }
  return out;
}

void Visitor::key(const std::string& key_value, const std::string& code) {
  // The code's length lets the reader split the two strings: "Digit5" and "5" give 1, 0, 6, then
  // Digit55.
  std::string m = {1, 0, static_cast<char>(code.size())};
  m += code + key_value;
  outbox.push_back(m);
  if (wsi) lws_callback_on_writable(wsi);
}

void Visitor::apply(const std::string& m) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(m[i]); };
  if (m.size() < 6 || at(0) != 1) return;
  if ((at(1) & 1) || at(2) != rows || at(3) != cols) {
    rows = at(2);
    cols = at(3);
    glyphs.assign(static_cast<size_t>(rows) * cols, ' ');
  }
  for (size_t i = 6; i + 4 <= m.size();) {
    int row = at(i), col = at(i + 1), n = at(i + 2), form = at(i + 3);
    i += 4;
    // A cell takes 2, 3, 8 or 9 bytes depending on form; only its first, the glyph, is kept.
    size_t cell = 2 + ((form & 2) ? 1 : 0) + ((form & 1) ? 6 : 0);
    for (int k = 0; k < n && i + cell <= m.size(); ++k, i += cell)
      if (row < rows && col + k < cols) glyphs[static_cast<size_t>(row) * cols + col + k] = at(i);
  }
}

Visitors::Visitors(int port) : port_(port) {
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.fd_limit_per_thread = 4096;
  context_ = lws_create_context(&info);
}

// The context goes first, while the visitors its closing callbacks may reach still exist.
Visitors::~Visitors() { lws_context_destroy(context_); }

Visitor& Visitors::add() {
  // Held by pointer, so the addresses given to the connection stay good when the vector grows.
  visitors_.push_back(std::make_unique<Visitor>());
  Visitor& v = *visitors_.back();
  lws_client_connect_info ci;
  std::memset(&ci, 0, sizeof ci);
  ci.context = context_;
  ci.address = "127.0.0.1";
  ci.port = port_;
  ci.path = "/session";
  ci.host = "127.0.0.1";
  ci.protocol = "qpack-screen";
  ci.opaque_user_data = &v;
  ci.pwsi = &v.wsi;
  if (!lws_client_connect_via_info(&ci)) v.closed = true;
  return v;
}

void Visitors::service(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) lws_service(context_, 10);
}

}  // namespace web_bench
