#include "platform/terminal/term_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace pc {

namespace {

// Colour values unlikely to be what a terminal shows by chance, so an answer that gives
// them back proves the terminal kept all 24 bits.
constexpr int kProbeRgb[3] = {12, 34, 56};

bool is(const char* s, const char* v) { return s && std::strcmp(s, v) == 0; }
bool set(const char* s) { return s && *s; }
bool starts(const char* s, std::string_view p) { return s && std::string_view(s).starts_with(p); }

std::optional<ColourDepth> colour_override(const char* v) {
  if (!set(v)) return std::nullopt;
  if (is(v, "16")) return ColourDepth::k16;
  if (is(v, "256")) return ColourDepth::k256;
  if (is(v, "24bit") || is(v, "24") || is(v, "truecolor")) return ColourDepth::k24bit;
  return std::nullopt;
}

bool gnu_screen(const TermEnv& env) {
  if (set(env.tmux)) return false;  // tmux sets TERM=screen too, and has an alternate screen
  return set(env.sty) || starts(env.term, "screen");
}

std::vector<std::string_view> split(std::string_view s, std::string_view seps) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) {
    char pair[3] = {h[i], h[i + 1], 0};
    char* end = nullptr;
    long v = std::strtol(pair, &end, 16);
    if (end != pair + 2) return {};
    out += static_cast<char>(v);
  }
  return out;
}

int to_int(std::string_view s) {
  if (s.empty() || s.size() > 9) return -1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// DECRQSS of SGR: "1$r" and the parameters, or "0$r" for a request it does not know.
void read_sgr_report(std::string_view body, ProbeAnswers& a) {
  if (!body.starts_with("1$r") || !body.ends_with("m")) return;
  auto t = split(body.substr(3, body.size() - 4), ";:");
  for (size_t i = 0; i + 4 < t.size(); ++i) {
    if (t[i] != "38" || t[i + 1] != "2") continue;
    // 38:2::r:g:b carries a colour space id (often empty); 38;2;r;g;b does not.
    for (size_t at : {i + 2, i + 3}) {
      if (at + 2 < t.size() && to_int(t[at]) == kProbeRgb[0] && to_int(t[at + 1]) == kProbeRgb[1] &&
          to_int(t[at + 2]) == kProbeRgb[2])
        a.sgr_rgb = true;
    }
  }
}

// XTGETTCAP: "1+r" name=value pairs in hex, or "0+r" and the name it does not have.
void read_tcap_report(std::string_view body, ProbeAnswers& a) {
  bool ok = body[0] == '1';
  for (std::string_view item : split(body.substr(3), ";")) {
    size_t eq = item.find('=');
    std::string name = unhex(item.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : unhex(item.substr(eq + 1));
    if (name == "RGB" || name == "Tc") {
      if (ok)
        a.tcap_rgb = 1;
      else if (a.tcap_rgb < 0)
        a.tcap_rgb = 0;
    } else if (name == "colors" && ok) {
      a.tcap_colors = to_int(value);
    }
  }
}

void read_dcs(std::string_view body, ProbeAnswers& a) {
  if (body.size() >= 3 && (body[0] == '0' || body[0] == '1')) {
    if (body.substr(1, 2) == "$r")
      read_sgr_report(body, a);
    else if (body.substr(1, 2) == "+r")
      read_tcap_report(body, a);
  }
}

// rgb:R/G/B with 1 to 4 hex digits a component, scaled to 8 bits; false for anything else.
bool read_rgb(std::string_view colour, uint32_t& rgb) {
  if (!colour.starts_with("rgb:")) return false;
  auto parts = split(colour.substr(4), "/");
  if (parts.size() != 3) return false;
  rgb = 0;
  for (std::string_view part : parts) {
    if (part.empty() || part.size() > 4) return false;
    unsigned v = 0;
    for (char ch : part) {
      int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                  : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                  : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                           : -1;
      if (digit < 0) return false;
      v = v * 16 + static_cast<unsigned>(digit);
    }
    unsigned max = (1u << (4 * part.size())) - 1;
    rgb = rgb << 8 | (v * 255 + max / 2) / max;
  }
  return true;
}

// 4;n;rgb:...[;n;rgb:...]: palette entries.
void read_osc(std::string_view body, ProbeAnswers& a) {
  auto t = split(body, ";");
  if (t.empty() || t[0] != "4") return;
  for (size_t i = 1; i + 1 < t.size(); i += 2) {
    int n = to_int(t[i]);
    uint32_t rgb = 0;
    if (!read_rgb(t[i + 1], rgb)) continue;
    a.palette = true;
    if (n >= 0 && n < 16) {
      a.palette_rgb[n] = rgb;
      a.palette_known |= 1u << n;
    }
  }
}

// The end of a string answer (DCS, OSC) starting at `from`: the index just past its
// terminator and the terminator's length, or npos when it has not ended yet. The terminator
// is ST (ESC \\), BEL for OSC, or a bare ESC before the next sequence's ESC (rxvt-unicode
// ends its answers so); an ESC that starts anything else ends the string without a terminator.
size_t string_end(std::string_view s, size_t from, bool bel_ends, size_t& term_len) {
  for (size_t i = from; i < s.size(); ++i) {
    if (bel_ends && s[i] == '\a') return term_len = 1, i + 1;
    if (s[i] != '\x1b') continue;
    if (i + 1 >= s.size()) break;
    if (s[i + 1] == '\\') return term_len = 2, i + 2;
    if (s[i + 1] == '\x1b') return term_len = 1, i + 1;
    return term_len = 0, i;
  }
  return std::string_view::npos;
}

// DECRPM: ESC [ ? mode ; state $ y.
bool read_mode_report(std::string_view seq, ProbeAnswers& a) {
  if (seq.size() < 8 || seq[2] != '?' || !seq.ends_with("$y")) return false;
  auto t = split(seq.substr(3, seq.size() - 5), ";");
  if (t.size() != 2) return false;
  int mode = to_int(t[0]), state = to_int(t[1]);
  if (mode < 0 || state < 0 || state > 4) return false;
  a.modes[mode] = state;
  return true;
}

}  // namespace

const char kAnswersEndQuery[] = "\x1b[c";

TermEnv term_env_from_process() {
  return {std::getenv("TERM"),         std::getenv("COLORTERM"),     std::getenv("TMUX"),
          std::getenv("STY"),          std::getenv("QPACK_COLOURS"), std::getenv("QPACK_CHARSET"),
          std::getenv("XTERM_VERSION")};
}

const std::string& probe_query() {
  static const std::string q = [] {
    char rgb[32];
    std::snprintf(rgb, sizeof rgb, "\x1b[38;2;%d;%d;%dm", kProbeRgb[0], kProbeRgb[1], kProbeRgb[2]);
    std::string s = rgb;
    s += "\x1bP$qm\x1b\\";  // read back the colour just set
    s += "\x1b[0m";
    s += "\x1bP+q524742;5463;636f6c6f7273\x1b\\";  // XTGETTCAP RGB, Tc, colors
    // The palette, to give it back as it was.
    for (int n = 0; n < 16; ++n) s += "\x1b]4;" + std::to_string(n) + ";?\x1b\\";
    s += kAnswersEndQuery;  // device attributes: every terminal answers, and last
    return s;
  }();
  return q;
}

ProbeInput parse_probe_input(std::string_view s, bool more_may_come) {
  ProbeInput in;
  size_t i = 0;
  // Past this point an unfinished answer is held back, or given to the keys at the end.
  auto unfinished = [&](size_t at) {
    if (more_may_come) {
      in.held = s.size() - at;
      i = s.size();
      return;
    }
    in.keys += s[at];  // a lone ESC (or Alt+P, Alt+]) after all
    i = at + 1;
  };
  while (i < s.size()) {
    if (in.answers.done) {
      in.keys.append(s.substr(i));
      break;
    }
    if (s[i] != '\x1b') {
      in.keys += s[i++];
      continue;
    }
    if (i + 1 >= s.size()) {
      unfinished(i);
      continue;
    }
    char kind = s[i + 1];
    if (kind == 'P' || kind == ']') {
      size_t term_len = 0;
      size_t end = string_end(s, i + 2, kind == ']', term_len);
      if (end == std::string_view::npos) {
        unfinished(i);
        continue;
      }
      std::string_view body = s.substr(i + 2, end - term_len - (i + 2));
      if (kind == 'P')
        read_dcs(body, in.answers);
      else
        read_osc(body, in.answers);
      i = end;
    } else if (kind == '[') {
      size_t j = i + 2;
      while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
             static_cast<unsigned char>(s[j]) <= 0x3F)
        ++j;
      if (j >= s.size()) {
        unfinished(i);
        continue;
      }
      std::string_view seq = s.substr(i, j + 1 - i);
      if (seq.size() > 3 && seq[2] == '?' && seq.back() == 'c')
        in.answers.done = true;  // DA1
      else if (!read_mode_report(seq, in.answers))
        in.keys.append(seq);  // a key
      i = j + 1;
    } else {
      in.keys += s[i++];
    }
  }
  return in;
}

std::string unusable_reason(const TermEnv& env, const TermDescription& d) {
  std::string term = env.term ? env.term : "";
  if (term == "dumb" || (d.found && !d.cup))
    return "the terminal (TERM=" + term +
           ") cannot move the cursor; the pack needs one with cursor addressing, such as xterm";
  return {};
}

bool should_ask_modes(const TermEnv& env, const TermDescription& d) {
  return unusable_reason(env, d).empty() && !is(env.term, "linux");
}

bool should_probe(const TermEnv& env, const TermDescription& d) {
  // The console would print the queries it does not know as text.
  if (!unusable_reason(env, d).empty() || is(env.term, "linux") || is(env.qpack_charset, "cp437"))
    return false;
  if (decide_caps(env, d, nullptr).depth == ColourDepth::k24bit) return false;
  // Below 24 bits the answers may show more colours, or allow the palette and tell what to
  // give back after it; the user's 256 colours by name need neither.
  auto mine = colour_override(env.qpack_colours);
  return !mine || *mine == ColourDepth::k16;
}

TermCaps decide_caps(const TermEnv& env, const TermDescription& d, const ProbeAnswers* a) {
  TermCaps c;
  auto mine = colour_override(env.qpack_colours);
  bool said_rgb = a && (a->sgr_rgb || a->tcap_rgb == 1 || a->tcap_colors >= (1 << 24));
  bool said_256 = a && a->tcap_colors >= 256;
  if (mine)
    c.depth = *mine;
  else if (is(env.colorterm, "truecolor") || is(env.colorterm, "24bit"))
    c.depth = ColourDepth::k24bit;
  else if (d.rgb || d.colors >= (1 << 24) || said_rgb)
    c.depth = ColourDepth::k24bit;
  // tmux takes 24-bit colour and passes it on (or maps it down) whatever its entry says;
  // st and mlterm take it too but answer none of the queries that would tell.
  else if (set(env.tmux) || starts(env.term, "tmux") || is(env.term, "st") || starts(env.term, "st-") ||
           starts(env.term, "mlterm"))
    c.depth = ColourDepth::k24bit;
  else if (said_256 || d.colors >= 256 || (!d.found && env.term && std::strstr(env.term, "256color")))
    c.depth = ColourDepth::k256;
  else
    c.depth = ColourDepth::k16;

  // Without an entry nothing is known: what nearly every terminal does.
  c.bce = d.found ? d.bce : true;
  c.alt_screen = (d.found ? d.smcup : true) && !gnu_screen(env);  // screen's is off unless set up
  // A repeat where the entry has one, but not through tmux or screen, which repeat only ASCII
  // characters (or nothing) whatever the entry says; after a multi-byte character only in
  // xterm itself, where the terminal matrix shows it works.
  const bool multiplexer =
      set(env.tmux) || set(env.sty) || starts(env.term, "screen") || starts(env.term, "tmux");
  c.rep = d.found && d.rep && !multiplexer;
  c.rep_wide = c.rep && set(env.xterm_version);
  c.ech = d.found && d.ech && c.bce;
  c.bold_bright = is(env.term, "linux");
  // The VGA colours exactly through the 16 entries, where 24-bit colour is missing; unless
  // the user asked for 256 colours by name.
  c.vga_palette = c.depth != ColourDepth::k24bit && !c.bold_bright && (!mine || *mine == ColourDepth::k16) &&
                  (d.osc4 || (a && a->palette));
  if (is(env.qpack_charset, "cp437")) {
    // BBS terminals: their 16 colours are the PC's; no alternate screen, no extensions.
    c.cp437 = true;
    c.depth = ColourDepth::k16;
    c.vga_palette = false;
    c.alt_screen = false;
    c.rep = c.rep_wide = false;
    c.ech = false;
    c.bce = true;
  }
  return c;
}

namespace {
std::string palette_entry(int n, uint32_t rgb) {
  char entry[48];
  std::snprintf(entry, sizeof entry, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", n,
                static_cast<unsigned>(rgb >> 16), static_cast<unsigned>((rgb >> 8) & 0xFF),
                static_cast<unsigned>(rgb & 0xFF));
  return entry;
}
}  // namespace

const std::string& vga_palette_sequence() {
  static const std::string seq = [] {
    std::string s;
    for (int pc = 0; pc < 16; ++pc) s += palette_entry(terminal_index(pc) + (pc & 8), kVgaPalette[pc]);
    return s;
  }();
  return seq;
}

const char kPaletteResetSequence[] = "\x1b]104\x07";

std::string palette_restore_sequence(const ProbeAnswers* a) {
  std::string s = kPaletteResetSequence;
  for (int n = 0; a && n < 16; ++n)
    if (a->palette_known & (1u << n)) s += palette_entry(n, a->palette_rgb[n]);
  return s;
}

void merge(ProbeAnswers& into, const ProbeAnswers& a) {
  into.done |= a.done;
  into.sgr_rgb |= a.sgr_rgb;
  into.tcap_rgb = std::max(into.tcap_rgb, a.tcap_rgb);
  into.tcap_colors = std::max(into.tcap_colors, a.tcap_colors);
  into.palette |= a.palette;
  for (int n = 0; n < 16; ++n)
    if (a.palette_known & (1u << n)) into.palette_rgb[n] = a.palette_rgb[n];
  into.palette_known |= a.palette_known;
  for (const auto& [mode, state] : a.modes) into.modes[mode] = state;
}

}  // namespace pc
