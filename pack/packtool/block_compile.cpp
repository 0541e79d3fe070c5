/*
 * Turns ANSI sources into screen-block lines, one at a time or as a manifest lists them.
 * CompileBlock draws a source, settles the size, cuts the rectangle, deals with cells a line
 * cannot hold and encodes the rest. AssembleManifest parses the whole manifest first and then runs
 * CompileBlock for each entry, joining the results in order. Problems are thrown as ToolError,
 * while replaced cells are only reported through the notes.
 */
#include "pack/packtool/block_compile.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "pack/packtool/ansi_render.h"
#include "pack/packtool/screen_block.h"
#include "pack/packtool/tool_error.h"

namespace packtool {

namespace {

// Needs digits on both sides of a single separator: "10x40" gives 10 and 40, "1x2x3" fails at the
// second x. The outputs stay unchanged on failure.
bool ParsePair(const std::string& text, char sep, int& a, int& b) {
  size_t p = text.find(sep);
  if (p == std::string::npos || p == 0 || p + 1 >= text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != p && (text[i] < '0' || text[i] > '9')) return false;
  }
  // Four digits at most keep std::stoi within the range of int.
  if (p > 4 || text.size() - p - 1 > 4) return false;
  a = std::stoi(text.substr(0, p));
  b = std::stoi(text.substr(p + 1));
  return true;
}

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", b);
  return buf;
}

void CheckGeometry(const BlockRequest& q, const std::string& where, int line) {
  if (q.row < 1 || q.row > 25 || q.col < 1 || q.col > 80) {
    throw ToolError(
        where, line,
        "origin " + std::to_string(q.row) + "," + std::to_string(q.col) + " is off the 25x80 screen");
  }
  // Zero means a size still to be measured and passes. Ten rows at row 16 end on row 25 and fit;
  // at row 17 they would end on row 26.
  if (q.rows < 0 || q.cols < 0 || q.rows > 25 || q.cols > 80 || (q.rows > 0 && q.row - 1 + q.rows > 25) ||
      (q.cols > 0 && q.col - 1 + q.cols > 80)) {
    throw ToolError(where, line,
                    "a block of " + std::to_string(q.rows) + "x" + std::to_string(q.cols) + " at " +
                        std::to_string(q.row) + "," + std::to_string(q.col) +
                        " does not fit the 25x80 screen");
  }
}

}  // namespace

// Zero is refused because BlockRequest uses it for "measure".
bool ParseSize(const std::string& text, int& rows, int& cols) {
  return ParsePair(text, 'x', rows, cols) && rows >= 1 && cols >= 1;
}

// Checks the form only; CheckGeometry checks the range.
bool ParseOrigin(const std::string& text, int& row, int& col) { return ParsePair(text, ',', row, col); }

std::string CompileBlock(const BlockRequest& req, const std::string& where, int line,
                         std::vector<std::string>& notes) {
  CheckGeometry(req, where, line);
  // Messages already begin with `where`, so the source is added only when that is another file,
  // such as the manifest.
  std::string prefix = where == req.source ? std::string() : req.source + ": ";
  Rendered r = RenderAnsi(ReadFile(req.source));
  int rows = req.rows, cols = req.cols;
  // Each dimension is measured on its own, so one may be given and the other left at 0.
  if (rows == 0 || cols == 0) {
    int mr, mc;
    MeasureWritten(r, req.row, req.col, mr, mc);
    if (rows == 0) rows = mr;
    if (cols == 0) cols = mc;
  }
  // Checked after measuring, since a measured size can be unstorable too. The size bytes hold the
  // size minus one: 14 becomes 0Dh and 27 becomes 1Ah.
  if (SizeUnstorable(rows, cols)) {
    throw ToolError(where, line,
                    prefix + "a block of " + std::to_string(rows) + "x" + std::to_string(cols) +
                        " cannot be stored in a line (14 rows, or 14 or 27 columns, make a "
                        "0Dh or 1Ah size byte); give another size");
  }
  Cells cells = Cut(r, req.row, req.col, rows, cols);
  std::vector<BadCell> bad = FindUnstorable(cells);
  if (!bad.empty() && !req.fix) {
    const BadCell& b = bad.front();
    std::string more = bad.size() > 1 ? " (and " + std::to_string(bad.size() - 1) + " more)" : "";
    // Adding the origin turns the position inside the block into one on the whole screen, where it
    // can be found in the source picture.
    throw ToolError(where, line,
                    prefix + "row " + std::to_string(b.row + req.row) + ", column " +
                        std::to_string(b.col + req.col) + ": " + (b.in_attr ? "attribute " : "character ") +
                        Hex(b.value) + " cannot be stored in a line" + more + "; use fix to replace it");
  }
  // Without `fix`, this point is reached only when no bad cell was found.
  for (auto& n : FixUnstorable(cells, req.row - 1, req.col - 1)) notes.push_back(prefix + n);
  return EncodeBlock(cells);
}

std::vector<ManifestLine> ParseManifest(const std::string& text, const std::string& path) {
  std::filesystem::path base = std::filesystem::path(path).parent_path();
  std::vector<ManifestLine> out;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Words are split at white space, so a source path cannot contain a blank.
    std::istringstream words(raw);
    std::string w;
    if (!(words >> w) || w[0] == '#') continue;
    ManifestLine ml;
    ml.line = number;
    ml.request.source = (base / w).string();
    bool sized = false, placed = false;
    while (words >> w) {
      if (w == "fix") {
        ml.request.fix = true;
      } else if (w == "at" && !placed) {
        // A second "at" or a second size falls through to the error below; apart from that, the
        // words after the source may come in any order.
        std::string o;
        if (!(words >> o) || !ParseOrigin(o, ml.request.row, ml.request.col)) {
          throw ToolError(path, number, "\"at\" needs a row,column such as 3,10");
        }
        placed = true;
      } else if (!sized && ParseSize(w, ml.request.rows, ml.request.cols)) {
        sized = true;
      } else {
        throw ToolError(path, number, "unexpected \"" + w + "\" (a line is: source [RxC] [at R,C] [fix])");
      }
    }
    // Checking here reports a misplaced block before any source is drawn.
    CheckGeometry(ml.request, path, number);
    out.push_back(ml);
  }
  return out;
}

std::string AssembleManifest(const std::string& path, std::vector<std::string>& notes,
                             std::vector<std::string>& sources) {
  std::vector<ManifestLine> lines = ParseManifest(ReadFile(path), path);
  if (lines.empty()) throw ToolError(path, 0, "the manifest names no source");
  std::string out;
  for (const auto& ml : lines) {
    // Recorded before compiling, and once per manifest line, so a source used twice is listed
    // twice.
    sources.push_back(ml.request.source);
    std::vector<std::string> n;
    try {
      out += CompileBlock(ml.request, path, ml.line, n);
    } catch (const ToolError& e) {
      // Tests whether the message starts with the source's name. Other errors already name the
      // manifest line and are passed on as they are.
      std::string msg = e.what();
      // A source that cannot be read is named with the manifest line that asked for it.
      if (msg.rfind(ml.request.source + ":", 0) == 0) throw ToolError(path, ml.line, msg);
      throw;
    }
    out += "\r\n";
    const std::string where = path + ":" + std::to_string(ml.line) + ": ";
    for (auto& s : n) notes.push_back(where + s);
  }
  return out;
}

}  // namespace packtool
