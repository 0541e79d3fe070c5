// Framed windows with the explode animation, titles and shadows.
#include <algorithm>

#include "screenlib/console.h"

namespace screenlib {

namespace {
// Corner and side characters of styles 1-5 (code page 437), indexed by style - 1.
constexpr char kTopLeft[] = "\xDA\xC9\xD6\xD5\xDC";
// The eight tables run in parallel, so a new style needs a character in each of them and a wider
// range check in drawFrame.
constexpr char kTopRight[] = "\xBF\xBB\xB7\xB8\xDC";
constexpr char kLeft[] = "\xB3\xBA\xBA\xB3\xDD";
constexpr char kRight[] = "\xB3\xBA\xBA\xB3\xDE";
constexpr char kBottomLeft[] = "\xC0\xC8\xD3\xD4\xDF";
constexpr char kBottomRight[] = "\xD9\xBC\xBD\xBE\xDF";
constexpr char kTopEdge[] = "\xC4\xCD\xC4\xCD\xDC";
constexpr char kBottomEdge[] = "\xC4\xCD\xC4\xCD\xDF";
constexpr char kShade = '\xB0';
}  // namespace

// One row of cells, clipped to the screen (a frame never wraps onto the next row).
void Console::putRun(const std::string& s, int row, int col, int attr) {
  if (row < 1 || row > m_.screen.rows()) return;
  std::string part = s;
  if (col < 1) {
    if (static_cast<int>(part.size()) <= 1 - col) return;
    // Drops the cells left of column 1: a run at column -1 loses its first two.
    part.erase(0, 1 - col);
    col = 1;
  }
  // Must come before the resize, where a column further right would give a negative length.
  if (col > kColumns) return;
  if (static_cast<int>(part.size()) > kColumns - col + 1) part.resize(kColumns - col + 1);
  printCells(part, row, col, attr, false);
}

// Takes the interior rectangle; the border lies one cell outside it and the shadow outside the
// border. Styles other than 1-5 get a border of blanks.
void Console::drawFrame(int cT, int cL, int cB, int cR, int frameStyle, int attr, int shadow, int titleAttr,
                        const std::string& title) {
  int w = cR - cL + 1;
  std::string top(w + 2, ' '), middle(w + 2, ' '), bottom(w + 2, ' ');
  if (frameStyle >= 1 && frameStyle <= 5) {
    int i = frameStyle - 1;
    top = kTopLeft[i] + std::string(w, kTopEdge[i]) + kTopRight[i];
    middle = kLeft[i] + std::string(w, ' ') + kRight[i];
    bottom = kBottomLeft[i] + std::string(w, kBottomEdge[i]) + kBottomRight[i];
  }
  // The brackets need two interior cells, so a width of 1 gets no title. This also keeps w - 2
  // from going negative in substr.
  bool titled = !title.empty() && top.size() >= 4;
  std::string t;
  if (titled) {
    t = title.substr(0, w - 2);
    top.replace(1, t.size() + 2, "[" + t + "]");
  }
  putRun(top, cT - 1, cL - 1, attr);
  // Written over the finished top edge, so the brackets keep the frame's colour and only the text
  // takes titleAttr.
  if (titled) putRun(t, cT - 1, cL + 1, titleAttr);
  for (int r = std::max(cT, 1); r <= std::min(cB, m_.screen.rows()); ++r) putRun(middle, r, cL - 1, attr);
  putRun(bottom, cB + 1, cL - 1, attr);

  // A positive value is the attribute of a shade-character shadow on the left; -1 and -2 recolour
  // the same cells and keep their characters; -3 and below recolour on the right; 0 draws none.
  if (shadow > 0) {
    for (int r = std::max(cT, 1); r <= std::min(cB + 1, m_.screen.rows()); ++r)
      putRun(std::string(2, kShade), r, cL - 3, shadow & 0xFF);
    putRun(std::string(cR - cL + 3, kShade), cB + 2, cL - 3, shadow & 0xFF);
  } else if (shadow == -1 || shadow == -2) {
    int a = shadow == -1 ? 0 : 8;
    RecolorRect(cT, cL - 3, cB + 1, cL - 2, a);
    RecolorRect(cB + 2, cL - 3, cB + 2, cR - 1, a);
  } else if (shadow <= -3) {
    RecolorRect(cT, cR + 2, cB + 1, cR + 3, 8);
    RecolorRect(cB + 2, cL + 1, cB + 2, cR + 3, 8);
  }
}

void Console::DrawWindow(int top, int left, int bottom, int right, int frameStyle, int attr, int explodeDelay,
                         int shadow, int titleColor, const std::string& title) {
  m_.boundary();
  // Rejected before anything is drawn, and before the step calculation divides by w or h.
  if (right < left || bottom < top)
    throw pc::RuntimeError(pc::err::kIllegalFunction, "DrawWindow: right < left or bottom < top");
  checkAdapter(false);
  int attrFg, attrBg;
  SplitAttr(attr, attrFg, attrBg);
  int titleAttr = MakeAttr(titleColor, attrBg);
  if (explodeDelay == 0) {
    drawFrame(top, left, bottom, right, frameStyle, attr, shadow, titleAttr, title);
    return;
  }
  int w = right - left + 1, h = bottom - top + 1;
  // An even size starts inverted: columns 10 to 19 give cL 15 and cR 14. The first step widens
  // this before drawing, so drawFrame gets a width of at least 1.
  int cT = top + h / 2, cL = left + w / 2, cB = bottom - h / 2, cR = right - w / 2;
  int rowStep = 1, colStep = 1;
  // The longer side moves by the rounded ratio of the sides: 27 columns by 5 rows gives (2 + 27) /
  // 5 = 5 columns per row.
  if (w < h)
    rowStep = std::max(1, (w / 2 + h) / w);
  else
    colStep = std::max(1, (h / 2 + w) / h);
  for (;;) {
    cT = std::max(top, cT - rowStep);
    cL = std::max(left, cL - colStep);
    cB = std::min(bottom, cB + rowStep);
    cR = std::min(right, cR + colStep);
    drawFrame(cT, cL, cB, cR, frameStyle, attr, shadow, titleAttr, title);
    if (explodeDelay > 0) RetraceDelay(explodeDelay);
    // The clamping above lands each edge exactly on its target, so this comes true and the
    // full-size frame is drawn once.
    if (cT == top && cL == left && cB == bottom && cR == right) break;
  }
}

}  // namespace screenlib
