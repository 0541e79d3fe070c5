// packtool: builds the pack's data files from sources a person can edit.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "pack/packtool/art_source.h"
#include "pack/packtool/block_compile.h"
#include "pack/packtool/module_desc.h"
#include "pack/packtool/pcx.h"
#include "pack/packtool/show.h"
#include "pack/packtool/tool_error.h"

using namespace packtool;

namespace {

// Printed by main. The options shown here are also listed in main's calls to Parse, so a new
// option has to be added in both places.
const char kHelp[] =
    "usage: packtool COMMAND [ARGS]\n"
    "\n"
    "  block SOURCE -o OUT [--size RxC] [--at R,C] [--fix]\n"
    "      Draws the ANSI source on a blank 80x25 screen by the console's rules\n"
    "      and writes the RxC cells at R,C (default 1,1) as one screen-block line\n"
    "      ended by CR LF (a GRA picture). Without --size the size is measured:\n"
    "      up to the last cell that is not a plain blank. Cells holding 0Dh or\n"
    "      1Ah cannot be stored in a line: they are refused with their position,\n"
    "      or with --fix replaced by the nearest look-alike.\n"
    "  q MANIFEST -o OUT [--depfile FILE]\n"
    "      One block line per manifest line, in order. A manifest line is\n"
    "      SOURCE [RxC] [at R,C] [fix]; blank lines and # lines are skipped.\n"
    "  show FILE [--png OUT] [--line N] [--font PSF]\n"
    "      Prints every block line of a data or GRA file as ANSI colour text, or\n"
    "      with --png draws them with the VGA 8x16 font (or a PSF console font)\n"
    "      and palette into a PNG.\n"
    "      A PCX picture is decoded (and written as PNG with --png).\n"
    "  mod DESCRIPTION -o OUT\n"
    "      Writes a 4-channel M.K. module from a text description (see below).\n"
    "  pcx (--png IN | --generate NAME) [--colours 256|16] -o OUT\n"
    "      Writes a PCX picture from a PNG or from a generated picture (dusk).\n"
    "  draw SOURCE -o OUT\n"
    "      Turns a cell-art source (character, colour and background layers) into an\n"
    "      ANSI screen.\n"
    "  text SOURCE -o OUT\n"
    "      Writes a UTF-8 text in code page 437 with CR LF line ends (NFO, LIT).\n"
    "\n"
    "Module description, one statement a line; # after a blank starts a comment:\n"
    "  title TEXT | speed N | tempo N\n"
    "  sample N NAME wave=square|triangle|saw|noise|sine length=B cycle=B volume=V\n"
    "         amplitude=A attack=B decay=B sustain=PERCENT loop=START,LENGTH|all\n"
    "         finetune=F seed=N   (lengths in bytes; the envelope is in the sample)\n"
    "  pattern NAME            then lines   CHANNEL INSTRUMENT STEP : TOKENS\n"
    "      tokens: a note (C-2, F#1), \".\" (nothing), \"^\" (note off), each STEP rows;\n"
    "      NOTE@I uses instrument I, NOTE:EXY adds effect E with parameter XY (hex),\n"
    "      :EXY alone is an effect without a note; [ ... ] groups tokens and\n"
    "      [ ... ]*N repeats them N times (1-64), brackets may nest.\n"
    "  order NAME NAME ...\n"
    "\n"
    "Cell-art source: header lines, then the layers, each started by a line \"chars\",\n"
    "\"fg\" or \"bg\" and holding one text row a screen row:\n"
    "  order rows|scatter   rows as an editor saves them, or every cell on its own\n"
    "                       with a cursor move, in shuffled order (seed N)\n"
    "  fgmap GLYPHS D       cells with these glyphs take colour D where fg has \".\"\n"
    "  bgmap GLYPHS D       the same for the background\n"
    "  chars: the characters as their Unicode look-alikes (code page 437 glyphs);\n"
    "  fg: a hex digit 0-F a cell, \".\" for 7;\n"
    "  bg: 0-7, or 8-F for 0-7 blinking, \".\" for 0.\n";

// A command line after the command word, split into plain arguments and options. Options keep
// their order and may repeat; a flag is stored with an empty value.
struct Args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;
  bool has(const std::string& k) const {
    for (auto& o : options)
      if (o.first == k) return true;
    return false;
  }
  // The first occurrence wins when an option is repeated. Since a flag's value is empty, has() is
  // the way to ask for one.
  std::string get(const std::string& k, const std::string& def = "") const {
    for (auto& o : options)
      if (o.first == k) return o.second;
    return def;
  }
};

// `valued` names the options that take the next argument, `flags` those that stand alone. Anything
// else starting with "-" is an error, so each command accepts only its own options.
Args Parse(int argc, char** argv, const std::vector<std::string>& valued,
           const std::vector<std::string>& flags) {
  Args a;
  // argv[1] is the command, so its arguments start at 2.
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    bool known = false;
    for (auto& v : valued) {
      if (s == v) {
        if (i + 1 >= argc) throw ToolError(s + " needs a value");
        // The next argument is taken whatever it looks like, so "-o --fix" names an output file
        // "--fix". The increment keeps it from being read again as an argument.
        a.options.emplace_back(s, argv[++i]);
        known = true;
      }
    }
    for (auto& f : flags) {
      if (s == f) a.options.emplace_back(s, ""), known = true;
    }
    if (known) continue;
    // A lone "-" is not an option and counts as a plain argument.
    if (s.size() > 1 && s[0] == '-') throw ToolError("unknown option " + s + " (see packtool --help)");
    a.positional.push_back(s);
  }
  return a;
}

// The commands call this before they read or convert anything, so a forgotten -o is reported
// before the work starts.
std::string Output(const Args& a) {
  if (!a.has("-o")) throw ToolError("no output file given (-o OUT)");
  return a.get("-o");
}

std::string OneInput(const Args& a, const char* what) {
  if (a.positional.size() != 1) throw ToolError(std::string("give one ") + what);
  return a.positional[0];
}

// Notes go to stderr and do not change the exit code.
void Notes(const std::vector<std::string>& notes) {
  for (auto& n : notes) std::cerr << "packtool: note: " << n << "\n";
}

std::string DepEscape(const std::string& p) {
  std::string o;
  for (char c : p) {
    if (c == ' ' || c == '#' || c == '\\') o += '\\';
    if (c == '$') o += '$';
    o += c;
  }
  return o;
}

int Block(const Args& a) {
  BlockRequest q;
  q.source = OneInput(a, "ANSI source");
  // Without --size both numbers stay 0, which makes CompileBlock measure the drawing.
  if (a.has("--size") && !ParseSize(a.get("--size"), q.rows, q.cols)) {
    throw ToolError("--size takes ROWSxCOLUMNS, such as 10x40");
  }
  if (a.has("--at") && !ParseOrigin(a.get("--at"), q.row, q.col)) {
    throw ToolError("--at takes ROW,COLUMN, such as 3,10");
  }
  q.fix = a.has("--fix");
  std::string out = Output(a);
  std::vector<std::string> notes;
  std::string block = CompileBlock(q, q.source, 0, notes);
  Notes(notes);
  // CompileBlock returns no line end; with it the file equals a manifest's output for the same
  // single block. A refused block throws earlier, so the output file is not touched.
  WriteFile(out, block + "\r\n");
  return 0;
}

int Manifest(const Args& a) {
  std::string manifest = OneInput(a, "manifest"), out = Output(a);
  std::vector<std::string> notes, sources;
  std::string data = AssembleManifest(manifest, notes, sources);
  Notes(notes);
  WriteFile(out, data);
  // Writes one make rule, "OUT: SOURCE SOURCE ...", so that a build can notice a changed picture.
  // It lists the sources but not the manifest itself.
  if (a.has("--depfile")) {
    std::string dep = DepEscape(out) + ":";
    for (auto& s : sources) dep += " " + DepEscape(s);
    WriteFile(a.get("--depfile"), dep + "\n");
  }
  return 0;
}

// The one command without -o: it prints to stdout unless --png names a file.
int Show(const Args& a) {
  std::string file = OneInput(a, "data file");
  // The file's extension decides how it is read, not its contents. The name must be longer than
  // four characters, so a file called just ".pcx" is read as block lines.
  std::string ext = file.size() > 4 ? file.substr(file.size() - 4) : "";
  // std::tolower is undefined for negative values, which a plain char above 7Fh can be; hence the
  // cast.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pcx") {
    Image img = DecodePcx(ReadFile(file), file);
    if (a.has("--png")) WritePng(a.get("--png"), img);
    std::cout << file << ": PCX picture of " << img.width << "x" << img.height << "\n";
    return 0;
  }
  std::vector<ShownBlock> blocks = ReadBlocks(file);
  if (a.has("--line")) {
    // std::atoi gives 0 for text that is not a number, and the range check below then refuses it.
    int n = std::atoi(a.get("--line").c_str());
    if (n < 1 || n > static_cast<int>(blocks.size())) {
      throw ToolError(file, 0,
                      "has no line " + a.get("--line") + " (it has " + std::to_string(blocks.size()) + ")");
    }
    // Lines count from 1, the vector from 0. The braces copy the chosen block before the old list
    // is replaced.
    blocks = {blocks[n - 1]};
  }
  if (blocks.empty()) throw ToolError(file, 0, "holds no block line");
  if (a.has("--png")) {
    // --font matters only together with --png; the text output does not use a font.
    Font font = a.has("--font") ? LoadPsf(a.get("--font")) : VgaFont();
    WritePng(a.get("--png"), RenderBlocks(blocks, font));
  } else {
    std::cout << BlocksAsAnsi(blocks);
  }
  return 0;
}

int Mod(const Args& a) {
  std::string src = OneInput(a, "module description"), out = Output(a);
  WriteFile(out, BuildModule(ReadFile(src), src));
  return 0;
}

int Pcx(const Args& a) {
  std::string out = Output(a);
  // Without --colours the text "256" is converted, so the default passes through the same check as
  // a given value.
  int colours = std::atoi(a.get("--colours", "256").c_str());
  if (colours != 256 && colours != 16) throw ToolError("--colours is 256 or 16");
  Image img;
  // The two are equal when both or neither are given, so this one test covers both mistakes.
  if (a.has("--png") == a.has("--generate")) throw ToolError("give either --png IN or --generate NAME");
  img = a.has("--png") ? ReadPng(a.get("--png")) : GeneratePicture(a.get("--generate"));
  // Quantize and EncodePcx must get the same number of colours, so both take it from the one
  // checked variable.
  WriteFile(out, EncodePcx(Quantize(img, colours), colours));
  return 0;
}

int Text(const Args& a) {
  std::string src = OneInput(a, "UTF-8 text"), out = Output(a);
  // The conversion is finished before WriteFile is called, so a character without a glyph stops
  // the command with the old output still in place.
  WriteFile(out, TextToCp437(ReadFile(src), src));
  return 0;
}

int Draw(const Args& a) {
  std::string src = OneInput(a, "cell-art source"), out = Output(a);
  // Only the source's header chooses between rows and scatter; there is no option for it here.
  WriteFile(out, ArtToAnsi(ReadFile(src), src));
  return 0;
}

}  // namespace

// Exit codes are 0 for success, 1 for a failed command and 2 for a call without arguments. In the
// last case the help goes to stderr, so it does not mix with expected output; when asked for, it
// goes to stdout.
int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    std::fputs(kHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  try {
    // The braces hold the valued options first, then the flags. A command's options are parsed
    // before its function runs, so an unknown option fails before any file is opened.
    if (cmd == "block") return Block(Parse(argc, argv, {"-o", "--size", "--at"}, {"--fix"}));
    if (cmd == "q") return Manifest(Parse(argc, argv, {"-o", "--depfile"}, {}));
    if (cmd == "show") return Show(Parse(argc, argv, {"--png", "--line", "--font"}, {}));
    if (cmd == "mod") return Mod(Parse(argc, argv, {"-o"}, {}));
    if (cmd == "pcx") return Pcx(Parse(argc, argv, {"-o", "--png", "--generate", "--colours"}, {}));
    if (cmd == "draw") return Draw(Parse(argc, argv, {"-o"}, {}));
    if (cmd == "text") return Text(Parse(argc, argv, {"-o"}, {}));
    // Thrown inside the try block so that it is reported like the other errors.
    throw ToolError("unknown command \"" + cmd + "\" (see packtool --help)");
  } catch (const std::exception& e) {
    // Commands report failure by throwing, and this is where the message is printed, once and with
    // the program's name in front.
    std::cerr << "packtool: " << e.what() << "\n";
    return 1;
  }
}
