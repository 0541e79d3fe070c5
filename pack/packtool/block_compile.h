#pragma once
// From ANSI sources to screen-block lines: one block (`packtool block`) or a manifest of them
// (`packtool q`).
#include <string>
#include <vector>

namespace packtool {

struct BlockRequest {
  std::string source;  // path of the ANSI source
  int rows = 0;        // 0: measured
  int cols = 0;
  int row = 1;  // origin on the drawn screen, 1-based
  int col = 1;
  bool fix = false;  // replace unstorable cells instead of refusing them
};

// Parses "RxC" and "R,C"; false when the text is not of that form.
bool ParseSize(const std::string& text, int& rows, int& cols);
bool ParseOrigin(const std::string& text, int& row, int& col);

// Compiles the source into a block string (without the line end). Errors name `where`
// (a file, with `line` when it comes from a manifest); notes of replaced cells are appended.
std::string CompileBlock(const BlockRequest& req, const std::string& where, int line,
                         std::vector<std::string>& notes);

struct ManifestLine {
  BlockRequest request;
  int line = 0;
};

// Lines of a manifest: "<source> [RxC] [at R,C] [fix]"; blank and "#" lines skipped; sources
// relative to the manifest's folder.
std::vector<ManifestLine> ParseManifest(const std::string& text, const std::string& path);

// The data file: every block followed by CR LF. `sources` receives the files it read.
std::string AssembleManifest(const std::string& path, std::vector<std::string>& notes,
                             std::vector<std::string>& sources);

}  // namespace packtool
