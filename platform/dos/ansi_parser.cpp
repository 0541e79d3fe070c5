#include "platform/dos/ansi_parser.h"

namespace pc::dos {

namespace {

bool dos_parameter(uint8_t c) { return (c >= '0' && c <= '9') || c == ';' || c == '=' || c == '?'; }

}  // namespace

void parse_ansi(std::string_view bytes, AnsiSyntax syntax, std::string& p, AnsiParserCallbacks& out) {
  for (char ch : bytes) {
    if (out.stopped()) return;
    uint8_t c = static_cast<uint8_t>(ch);
    if (!p.empty()) {
      if (p.size() == 1) {
        if (c == '[') {
          p += '[';
          continue;
        }
        p.clear();  // ESC without "[": dropped, the byte shows as usual
      } else if (syntax == AnsiSyntax::kDos) {
        if (dos_parameter(c)) {
          p += static_cast<char>(c);
          if (p.size() > kMaxAnsiSequence) p.clear();
          continue;
        }
        std::string body;
        body.swap(p);
        out.csi(std::string_view(body).substr(2), {}, c);
        continue;
      } else {
        // Parameters first, then intermediates: a parameter byte after an intermediate breaks
        // it. Once one is there only intermediates follow, so the last byte tells.
        bool after_intermediate = p.size() > 2 && static_cast<uint8_t>(p.back()) <= 0x2F;
        bool parameter = c >= 0x30 && c <= 0x3F && !after_intermediate;
        if (parameter || (c >= 0x20 && c <= 0x2F)) {
          p += static_cast<char>(c);
          if (p.size() > kMaxAnsiSequence) p.clear();
          continue;
        }
        std::string body;
        body.swap(p);
        if (c >= 0x40 && c <= 0x7E) {
          std::string_view b = std::string_view(body).substr(2);
          size_t at = b.size();
          while (at > 0 && static_cast<uint8_t>(b[at - 1]) <= 0x2F) --at;
          out.csi(b.substr(0, at), b.substr(at), c);
          continue;
        }
        // Broken: dropped, and the byte is read as usual.
      }
    }
    if (c == 0x1B)
      p.push_back(static_cast<char>(c));  // p is empty here
    else if (c < 0x20)
      out.control(c);
    else
      out.text(c);
  }
}

}  // namespace pc::dos
