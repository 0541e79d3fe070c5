#pragma once
// The text console shared by groupapp and viewshell: cursor, colour pair, text output,
// key reading, screen blocks, framed windows, field editors and the direct screen helpers.
//
// Rows 1-25 and columns 1-80, 1-based everywhere. Integers are the programs' 16-bit
// integers: attributes, colours and counts use their low byte.
// Arguments a routine writes back are references. Every routine is an operation boundary
// (key-trap handlers may run inside it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/machine.h"

namespace screenlib {

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit Console(pc::Machine& m);

  pc::Machine& machine() { return m_; }

  // --- Console operations (they change the console state) ---
  void SetCursor(int row, int col);
  void ShowCursor(int visible);
  // Foreground 0-31 (16-31 blink), background 0-7; a left-out colour keeps its value.
  void SetColor(std::optional<int> fg, std::optional<int> bg = std::nullopt);
  // Writes glyphs (control characters too) from the cursor on, with the wrap and scroll
  // rules of rows 1-24 and the fixed row 25.
  void WriteText(const std::string& text);
  void WriteLine(const std::string& text = "");
  // Never waits: "" when no key is waiting, else 1 byte or 0 + scan code.
  std::string ReadKey();
  void ClearScreen();

  // Current console state.
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  int cursorRow() const;  // 1-based
  int cursorCol() const;  // 1-based

  // --- Screen blocks: rows-1, columns-1, then the cells ---
  // The most a block can hold: 256 rows of 256 cells.
  static constexpr size_t kMaxBlockBytes = 2 + 256 * 256 * 2;
  std::string GetBlock(int top, int left, int bottom, int right);
  // Rows outside the screen are skipped (pictures slide in from above or below).
  // Throws pc::RuntimeError when the block holds fewer bytes than its size bytes claim.
  void PutBlock(const std::string& block, int row, int col);

  // --- Framed window; top..bottom, left..right is the interior ---
  // explodeDelay 0: at once; > 0: animated with RetraceDelay(explodeDelay) per step;
  // < 0: animated without pauses. Throws pc::RuntimeError when right < left or bottom < top.
  void DrawWindow(int top, int left, int bottom, int right, int frameStyle, int attr, int explodeDelay,
                  int shadow, int titleColor, const std::string& title);

  // --- Field editors ---
  // Edits the fixed-width field in place; returns it without trailing blanks on Enter,
  // "" on Esc.
  std::string EditField(std::string& field, int row, int col, int fg, int bg);
  // Append-only form input; the result is formText. Set the form* fields first.
  void ReadFormField();
  int formRow = 1;
  int formCol = 1;
  int formMax = 1;
  std::string formText;
  int formMasked = 0;
  // Called after every keyboard poll of ReadFormField (the program's corner animation
  // and its short wait). May be empty.
  std::function<void()> formIdle;

  // --- Console helpers: direct screen memory access ---
  static int MakeAttr(int fg, int bg);
  static void SplitAttr(int attr, int& fg, int& bg);
  static int RectBytes(int top, int left, int bottom, int right);
  // Waits n x 25 scan lines of a 31.5 kHz display (n x 0.8 ms); n is an unsigned 16-bit count.
  void RetraceDelay(int n);
  void RecolorRect(int top, int left, int bottom, int right, int attr);
  // Copies the rectangle's cells into the bytes of buf (buf keeps its length; sized with
  // RectBytes beforehand).
  void GetRect(std::string& buf, int top, int left, int bottom, int right);
  // The reverse of GetRect; rows outside the screen are passed over.
  void PutRect(const std::string& buf, int top, int left, int bottom, int right);
  // Consecutive cells from (row, col); past column 80 it continues on the next row.
  void PrintAt(const std::string& s, int row, int col, int attr);

  // --- Snow check, transparent print, window scrolls, ANSI writers ---
  // on != 0: later screen accesses wait for the retrace; 0: they do not.
  void SetSnowCheck(int on);
  int snowCheck() const { return retrace_flag_ == 0 ? 1 : 0; }
  // As PrintAt, but a blank leaves its cell as it was.
  void PrintAtOver(const std::string& s, int row, int col, int attr);
  void ScrollUp(int top, int left, int bottom, int right, int lines, int attr);
  void ScrollDown(int top, int left, int bottom, int right, int lines, int attr);
  void ScrollLeft(int top, int left, int bottom, int right, int n, int attr);
  void ScrollRight(int top, int left, int bottom, int right, int n, int attr);
  // These write through the console's ANSI driver.
  void AnsiCls();
  void AnsiColor(int fg, int bg);
  void AnsiLocate(int row, int col);
  void AnsiPrint(const std::string& s);

  // The byte strings the ANSI writers send (exposed for tests and callers that buffer).
  static std::string AnsiColorText(int fg, int bg);
  static std::string AnsiLocateText(int row, int col);

 private:
  void drawFrame(int cT, int cL, int cB, int cR, int frameStyle, int attr, int shadow, int titleAttr,
                 const std::string& title);
  void putGlyph(uint8_t c);
  void scrollText();
  void ansiWrite(const std::string& bytes);
  void checkAdapter(bool monoUnlessColour);
  void snowWait(int cells);
  bool clipRect(int& top, int& left, int& bottom, int& right) const;
  void putRect(const uint8_t* p, size_t n, int top, int left, int bottom, int right);
  void printCells(const std::string& s, int row, int col, int attr, bool transparent);
  void putRun(const std::string& s, int row, int col, int attr);

  pc::Machine& m_;
  int fg_ = 7;
  int bg_ = 0;
  // After column 80 of rows 24/25 the cursor waits; the next character scrolls first.
  bool wrap_pending_ = false;
  // Nonzero: screen memory is written at once; 0: every cell access waits for the retrace.
  uint8_t retrace_flag_ = 1;
};

}  // namespace screenlib
