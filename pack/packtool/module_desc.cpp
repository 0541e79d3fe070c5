#include "pack/packtool/module_desc.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "pack/packtool/mod_writer.h"
#include "pack/packtool/tool_error.h"

namespace packtool {

namespace {

// State for a single run: nothing is reset at the start of Run, so each text needs a new Parser.
// `name` is a reference, and the caller's string must outlive the object.
struct Parser {
  explicit Parser(const std::string& n) : name(n) {}
  const std::string& name;
  int line = 0;
  ModuleDesc song;
  // Maps a name to its position in song.patterns; pattern_defs is the way back, kept in the same
  // order.
  std::map<std::string, int> pattern_index;
  std::vector<std::pair<std::string, int>> pattern_defs;  // name and line, by index
  std::vector<int> fill;  // rows written so far per channel of the current pattern
  // 0 means not given, which no accepted value can be: speed starts at 1 and tempo at 32.
  int speed = 0, tempo = 0;

  [[noreturn]] void Fail(const std::string& what) const { throw ToolError(name, line, what); }

  // The whole string must be used up, so "12x" fails although stoi reads 12 from it. Text that is
  // no number and values too big for int both end with `used` at 0. An empty string then has
  // `used` equal to its size, hence the separate test for it.
  int Number(const std::string& s, int lo, int hi, const std::string& what) const {
    size_t used = 0;
    int v = 0;
    try {
      v = std::stoi(s, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != s.size() || s.empty()) Fail(what + " must be a number, not \"" + s + "\"");
    if (v < lo || v > hi) Fail(what + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }

  void Sample(std::istringstream& in) {
    std::string num, label, kv;
    if (!(in >> num >> label)) Fail("a sample line is: sample N NAME key=value ...");
    int n = Number(num, 1, 31, "sample number");
    SampleDesc s;
    s.name = label;
    while (in >> kv) {
      // Values cannot contain blanks, as the stream has already split the line at them.
      size_t eq = kv.find('=');
      if (eq == std::string::npos) Fail("expected key=value, not \"" + kv + "\"");
      std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
      if (k == "wave") {
        static const std::map<std::string, Wave> waves = {{"square", Wave::Square},
                                                          {"triangle", Wave::Triangle},
                                                          {"saw", Wave::Saw},
                                                          {"noise", Wave::Noise},
                                                          {"sine", Wave::Sine}};
        auto it = waves.find(v);
        if (it == waves.end()) Fail("unknown wave \"" + v + "\" (square, triangle, saw, noise, sine)");
        s.wave = it->second;
      } else if (k == "length") {
        s.length = Number(v, 2, 131070, "length");
      } else if (k == "cycle") {
        s.cycle = Number(v, 2, 65536, "cycle");
      } else if (k == "volume") {
        s.volume = Number(v, 0, 64, "volume");
      } else if (k == "amplitude") {
        s.amplitude = Number(v, 1, 127, "amplitude");
      } else if (k == "attack") {
        s.attack = Number(v, 0, 131070, "attack");
      } else if (k == "decay") {
        s.decay = Number(v, 0, 131070, "decay");
      } else if (k == "sustain") {
        s.sustain = Number(v, 0, 100, "sustain (percent)") / 100.0;
      } else if (k == "finetune") {
        s.finetune = Number(v, -8, 7, "finetune");
      } else if (k == "seed") {
        s.seed = static_cast<uint32_t>(Number(v, 1, 1 << 30, "seed"));
      } else if (k == "loop") {
        if (v == "all") {
          // Keys may come in any order, so the length may still be ahead on the line. -1 is free
          // as a marker because a typed start is at least 0.
          s.loop_start = -1;  // set once the length is known
        } else {
          size_t c = v.find(',');
          if (c == std::string::npos) Fail("loop is all or START,LENGTH");
          s.loop_start = Number(v.substr(0, c), 0, 131070, "loop start");
          s.loop_length = Number(v.substr(c + 1), 0, 131070, "loop length");
        }
      } else {
        Fail("unknown sample key \"" + k + "\"");
      }
    }
    // A typed length is at least 2, so 0 can only mean that the key was left out.
    if (s.length == 0) Fail("sample " + num + " needs a length");
    if (s.loop_start < 0) {
      s.loop_start = 0;
      // Rounds as WriteMod does: length 101 with loop=all loops over 102 bytes.
      s.loop_length = (s.length + 1) & ~1;
    }
    if (s.loop_length > 2 && s.loop_start + s.loop_length > ((s.length + 1) & ~1)) {
      Fail("the loop reaches past the sample's end");
    }
    // Numbers may be given in any order. Defining sample 3 first creates slots 1 and 2 with length
    // 0, which Cell refuses as instruments. A repeated number replaces the earlier sample.
    if (static_cast<int>(song.samples.size()) < n) song.samples.resize(n);
    song.samples[n - 1] = s;
  }

  // Splits brackets off so "[C-2" and "G-1]*4" become separate tokens.
  static std::vector<std::string> Tokens(const std::string& text) {
    // A blank goes only before "]", so the repeat count stays attached: "G-1]*4" becomes "G-1" and
    // "]*4".
    std::string spaced;
    for (char c : text) {
      if (c == '[')
        spaced += " [ ";
      else if (c == ']')
        spaced += " ]";
      else
        spaced += c;
    }
    std::istringstream in(spaced);
    std::vector<std::string> out;
    std::string t;
    while (in >> t) out.push_back(t);
    return out;
  }

  // Expands [ ... ]*N from position i to the matching close (or the end).
  std::vector<std::string> Expand(const std::vector<std::string>& t, size_t& i, bool inner) {
    // Each "[" is handled by a recursive call, and `i` is shared by all levels, so the outer level
    // resumes just after the inner one's close. Repeats multiply when nested: "[[C-2]*2 .]*3"
    // gives (2 + 1) * 3 = 9 tokens.
    std::vector<std::string> out;
    while (i < t.size()) {
      const std::string& s = t[i++];
      if (s == "[") {
        std::vector<std::string> body = Expand(t, i, true);
        // The inner call returns only after consuming its "]" token, so that token is the one just
        // before `i`. A missing close has already failed there.
        const std::string& close = t[i - 1];
        int times = 1;
        // A bare "]" only groups and plays its body once.
        if (close.size() > 1) {
          if (close[1] != '*') Fail("a repeat is [ ... ]*N");
          times = Number(close.substr(2), 1, 64, "repeat count");
        }
        for (int k = 0; k < times; ++k) out.insert(out.end(), body.begin(), body.end());
      } else if (s[0] == ']') {
        if (!inner) Fail("\"]\" without \"[\"");
        return out;
      } else {
        out.push_back(s);
      }
    }
    if (inner) Fail("\"[\" without \"]\"");
    return out;
  }

  // Sets no limit on length; Cell passes one or two digits, which keeps effects within 15 and
  // params within 255.
  int Hex(const std::string& s) const {
    int v = 0;
    for (char c : s) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : -1;
      if (d < 0) Fail("\"" + s + "\" is not hexadecimal");
      v = v * 16 + d;
    }
    return v;
  }

  // Reads NOTE@INSTRUMENT:EFFECT, where the last two parts are optional. "C-2@3:C20" gives period
  // 428, sample 3, effect 12 and param 32. The effect is cut off first, then the instrument, so
  // that only the note name reaches NotePeriod.
  Note Cell(const std::string& tok, int inst) {
    Note n;
    std::string t = tok;
    size_t colon = t.find(':');
    if (colon != std::string::npos) {
      std::string e = t.substr(colon + 1);
      if (e.size() != 3) Fail("an effect is three hex digits, such as C20, not \"" + e + "\"");
      n.effect = Hex(e.substr(0, 1));
      n.param = Hex(e.substr(1));
      t = t.substr(0, colon);
    }
    // A rest keeps its effect, so ".:C20" or ":C20" changes the channel without starting a note.
    if (t.empty() || t == ".") return n;
    if (t == "^") {
      if (colon != std::string::npos) Fail("a note off takes no effect");
      // A note off is written as effect C with param 0, which sets the channel's volume to 0.
      n.effect = 0xC;
      n.param = 0;
      return n;
    }
    size_t at = t.find('@');
    if (at != std::string::npos) {
      // Overrides the line's instrument for this cell only, since `inst` is a copy.
      inst = Number(t.substr(at + 1), 1, 31, "instrument");
      t = t.substr(0, at);
    }
    n.period = NotePeriod(t);
    if (n.period == 0) Fail("\"" + t + "\" is not a note of octaves 1-3 (such as C-2 or F#1)");
    // Both sources of `inst` are limited to 1-31, so the index cannot go below 0; the size test
    // must come first to keep it below the end.
    if (inst > static_cast<int>(song.samples.size()) || song.samples[inst - 1].length == 0) {
      Fail("instrument " + std::to_string(inst) + " is not a defined sample");
    }
    n.sample = inst;
    return n;
  }

  void Channel(const std::string& text) {
    size_t colon = text.find(':');
    std::istringstream head(text.substr(0, colon));
    std::string ch, inst, step, extra;
    // The first colon ends the head, which must hold exactly three words; later colons belong to
    // effects.
    if (colon == std::string::npos || !(head >> ch >> inst >> step) || (head >> extra)) {
      Fail("a pattern line is: CHANNEL INSTRUMENT STEP : notes");
    }
    int c = Number(ch, 1, 4, "channel") - 1;
    int in = Number(inst, 1, 31, "instrument");
    int st = Number(step, 1, 64, "step");
    std::vector<std::string> toks = Tokens(text.substr(colon + 1));
    size_t i = 0;
    // Needs an open pattern, which Run ensures through in_pattern.
    Pattern& p = song.patterns.back();
    for (const auto& tok : Expand(toks, i, false)) {
      // Tested before writing, so the last note's step may go past the end. With step 16, notes
      // land on rows 0, 16, 32 and 48, and a fifth fails.
      if (fill[c] >= 64) Fail("channel " + ch + " runs past row 64 of the pattern");
      p.rows[fill[c]][c] = Cell(tok, in);
      fill[c] += st;
    }
  }

  // Speed and tempo go into the first row of the first pattern played, on free channels.
  void SetTiming() {
    if (song.order.empty()) return;
    // Edits the pattern itself, so the timing is set again whenever the order returns to it.
    Pattern& p = song.patterns[song.order[0]];
    for (auto [value, label] : {std::pair{speed, "speed"}, std::pair{tempo, "tempo"}}) {
      if (value == 0) continue;
      bool placed = false;
      // Searches from channel 4 down. Speed is placed first and makes its cell count as taken, so
      // tempo moves on to the next free one.
      for (int c = 3; c >= 0 && !placed; --c) {
        Note& n = p.rows[0][c];
        // Both timings use effect F; players tell them apart by value, below 32 for speed and from
        // 32 up for tempo, which matches the ranges Run accepts.
        if (n.effect == 0 && n.param == 0) n.effect = 0xF, n.param = value, placed = true;
      }
      if (!placed) throw ToolError(name, 0, std::string("no free effect on the first row for the ") + label);
    }
  }

  std::string Run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    bool in_pattern = false;
    while (std::getline(in, raw)) {
      ++line;
      // "#" starts a comment at the line's start or after a blank (F#2 is a note).
      size_t hash = 0;
      while ((hash = raw.find('#', hash)) != std::string::npos && hash > 0 &&
             !std::isspace(static_cast<unsigned char>(raw[hash - 1]))) {
        ++hash;
      }
      // Without a comment `hash` is npos and the whole line is kept.
      std::string body = raw.substr(0, hash);
      std::istringstream words(body);
      std::string w;
      // Blank and comment lines leave in_pattern alone, so they may stand between a pattern's
      // channel lines.
      if (!(words >> w)) continue;
      if (w == "title") {
        std::getline(words >> std::ws, song.title);
        while (!song.title.empty() && std::isspace(static_cast<unsigned char>(song.title.back())))
          song.title.pop_back();
        in_pattern = false;
      } else if (w == "speed" || w == "tempo") {
        std::string v;
        // If the value is missing, `v` stays empty and Number reports it.
        words >> v;
        if (w == "speed")
          speed = Number(v, 1, 31, "speed");
        else
          tempo = Number(v, 32, 255, "tempo");
        in_pattern = false;
      } else if (w == "restart") {
        std::string v;
        words >> v;
        song.restart = Number(v, 0, 127, "restart");
      } else if (w == "sample") {
        Sample(words);
        in_pattern = false;
      } else if (w == "pattern") {
        std::string pname;
        if (!(words >> pname)) Fail("a pattern needs a name");
        if (pattern_index.count(pname)) Fail("pattern \"" + pname + "\" is defined twice");
        // Taken before the pattern is added, so the size is the index it is about to get.
        pattern_index[pname] = static_cast<int>(song.patterns.size());
        pattern_defs.emplace_back(pname, line);
        song.patterns.emplace_back();
        // All four channels restart at row 0. Within a pattern the counts carry over, so a second
        // line for a channel continues where the first stopped.
        fill.assign(4, 0);
        in_pattern = true;
      } else if (w == "order") {
        std::string pname;
        while (words >> pname) {
          auto it = pattern_index.find(pname);
          if (it == pattern_index.end())
            Fail("order names pattern \"" + pname + "\", which is not defined above");
          // Several order lines add up to one list.
          song.order.push_back(it->second);
        }
        in_pattern = false;
      } else if (in_pattern && body.find(':') != std::string::npos) {
        Channel(body);
      } else {
        Fail("unexpected \"" + w + "\"");
      }
    }
    // The checks from here on concern the whole song, not the last line read.
    line = 0;
    if (song.order.empty()) Fail("the song has no order line");
    if (song.order.size() > 128) Fail("the order has more than 128 positions");
    // A module holds the patterns up to the highest one played; one past it would be lost.
    int highest = *std::max_element(song.order.begin(), song.order.end());
    // WriteMod refuses this too, but here the message can name the pattern and point to its
    // definition. An unplayed pattern below the highest played one is accepted.
    if (static_cast<size_t>(highest) + 1 < pattern_defs.size()) {
      line = pattern_defs[highest + 1].second;
      Fail("pattern \"" + pattern_defs[highest + 1].first +
           "\" is not in the order (a module keeps the patterns"
           " only up to the last-defined one that the order names)");
    }
    // Must follow the check for an empty order, and come before WriteMod so that the timing
    // reaches the bytes.
    SetTiming();
    try {
      return WriteMod(song);
    } catch (const std::invalid_argument& e) {
      // Gives the writer's own complaints the same error type as the parser's. Fail never returns,
      // so no value is needed after it.
      Fail(e.what());
    }
  }
};

}  // namespace

// The parser lives only for this call, so its reference to `name` stays valid.
std::string BuildModule(const std::string& text, const std::string& name) {
  Parser p(name);
  return p.Run(text);
}

}  // namespace packtool
