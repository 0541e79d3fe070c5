#include "glint/glint.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "glint/console_text.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/files.h"
#include "platform/dos/find.h"
#include "platform/dos/names.h"
#include "glint/menu.h"
#include "glint/png_export.h"
#include "glint/sauce.h"
#include "glint/usage.h"
#include "glint/view_file.h"

namespace glint {

std::vector<NamedFile> matching_files(pc::Machine& m, const std::string& pattern) {
  std::string prefix;
  size_t slash = pattern.find_last_of("/\\");
  if (slash != std::string::npos)
    prefix = pattern.substr(0, slash + 1);
  else if (pattern.size() >= 2 && pattern[1] == ':')
    prefix = pattern.substr(0, 2);
  std::vector<NamedFile> files;
  std::string blk;
  for (int rc = pc::dos::find_first(m, blk, pattern, 0); rc == pc::dos::result::kOk;
       rc = pc::dos::find_next(m, blk)) {
    // The host name the search found: resolving each DOS name again would read the whole
    // directory once a file.
    std::string name = prefix + std::string(blk.c_str() + pc::dos::block::kName);
    std::string path = pc::dos::found_path(m, blk).string();
    files.push_back({name, path.empty() ? name : path});
  }
  return files;
}

namespace {

bool menu_file_present() {
  auto path = pc::dos::resolve("glint.dat");
  if (!path) return false;
  uint64_t size = 0;
  int fd = pc::dos::open_regular(*path, size);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Each argument as the files it names: an existing file as it is, else a DOS pattern.
std::vector<NamedFile> files_of(pc::Machine& m, const std::string& arg) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(arg, ec)) return {{arg, arg}};
  return matching_files(m, arg);
}

// files_of for --info and --png: an argument that names nothing is reported and fails the run.
std::vector<NamedFile> files_or_complaint(pc::Machine& m, const std::string& arg, int& status) {
  auto names = files_of(m, arg);
  if (names.empty()) {
    std::fprintf(stderr, "glint: no file matches \"%s\"\n", printable_name(arg).c_str());
    status = 1;
  }
  return names;
}

[[noreturn]] void run_info(pc::Machine& m, const std::vector<std::string>& args, size_t first) {
  int status = 0;
  for (size_t a = first; a < args.size(); ++a) {
    auto names = files_or_complaint(m, args[a], status);
    for (const auto& file : names) {
      auto rec = read_sauce_file(file.path);
      if (!rec) {
        std::fflush(stdout);
        std::fprintf(stderr, "glint: %s: no SAUCE record\n", printable_name(file.name).c_str());
        status = 1;
        continue;
      }
      std::printf("File: %s\n%s", printable_name(file.name).c_str(), sauce_info_text(*rec).c_str());
    }
  }
  std::fflush(stdout);
  throw pc::ProgramEnd{status};
}

struct PngOptions {
  bool nine = false;    // --9
  bool aspect = false;  // --aspect
};

// Loads and renders one file as the view would and writes its picture. In the modern mode
// the file's record chooses the letter spacing where --9 does not, and keeps its square
// pixels even with --aspect when it says so. `at_out` tells whether a failure was the
// picture's rather than the file's.
bool export_png(const NamedFile& file, const std::string& out, PngOptions options, std::string& why,
                bool& at_out) {
  at_out = false;
  if (!load_file(file.path)) {
    why = "cannot open it";
    return false;
  }
  at_out = true;
  render_loaded();
  PngLook look{options.nine, options.aspect};
  if (state.modern_mode && state.sauce) {
    if (state.sauce->letter_spacing() == 9) look.nine = true;
    if ((state.sauce->flags >> 3 & 3) == 2) look.dos_aspect = false;
  }
  CellPicture pic = view_cells();
  if (state.modern_mode) {
    pic.rows = std::max(state.modern.drawn_rows, 1);
  } else {
    // The cells the viewer shows, down to the last row that holds anything.
    while (pic.rows > 1 && std::all_of(pic.cells + (pic.rows - 1) * kRowBytes,
                                       pic.cells + pic.rows * kRowBytes, [](uint8_t b) { return b == 0; }))
      --pic.rows;
  }
  return write_picture_png(pic, look, out, why);
}

[[noreturn]] void run_png(pc::Machine& m, const std::vector<std::string>& args, size_t first,
                          const std::string& out, PngOptions options) {
  std::vector<NamedFile> files;
  int status = 0;
  for (size_t a = first; a < args.size(); ++a) {
    auto names = files_or_complaint(m, args[a], status);
    files.insert(files.end(), names.begin(), names.end());
  }
  std::error_code ec;
  bool to_dir = std::filesystem::is_directory(out, ec) || (!out.empty() && out.back() == '/');
  if (!to_dir && files.size() > 1) {
    std::fprintf(stderr, "glint: --png %s: more than one file needs a directory\n",
                 printable_name(out).c_str());
    throw pc::ProgramEnd{2};
  }
  if (to_dir && !std::filesystem::is_directory(out, ec)) {
    // Said once, not once a file.
    std::fprintf(stderr, "glint: %s: no such directory\n", printable_name(out).c_str());
    throw pc::ProgramEnd{1};
  }
  for (const auto& file : files) {
    std::string target =
        to_dir
            ? (std::filesystem::path(out) / (std::filesystem::path(file.name).filename().string() + ".png"))
                  .string()
            : out;
    std::string why;
    bool at_out = false;
    if (!export_png(file, target, options, why, at_out)) {
      std::fprintf(stderr, "glint: %s: %s\n", printable_name(at_out ? target : file.name).c_str(),
                   why.c_str());
      status = 1;
    }
  }
  throw pc::ProgramEnd{status};
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "\"" : ", \"") + printable_name(i) + "\"";
  return s;
}

}  // namespace

std::string printable_name(const std::string& name) {
  static const char kLetters[] = "abtnvfr";  // BEL .. CR
  std::string out;
  for (size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c < 0x7F) {
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = c >= 0x80 ? pc::utf8_char_at(name, i).length : 0;
    // U+0080-U+009F are the C1 controls (C2 80 .. C2 9F).
    bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
    if (n > 0 && !c1) {
      out.append(name, i, n);
      i += n;
      continue;
    }
    for (size_t k = 0; k < (c1 ? 2 : 1); ++k, ++i) {
      unsigned char b = static_cast<unsigned char>(name[i]);
      char buf[5];
      if (b >= 7 && b <= 13)
        std::snprintf(buf, sizeof buf, "\\%c", kLetters[b - 7]);
      else
        std::snprintf(buf, sizeof buf, "\\%03o", b);
      out += buf;
    }
  }
  return out;
}

void glint_main(pc::Machine& m, const std::vector<std::string>& args, std::string& complaint) {
  size_t first = 0;
  const std::string lead = args.empty() ? std::string() : args[0];
  if (lead == "--help" || lead == "-h") {
    show_usage();
    throw pc::ProgramEnd{0};
  }
  if (lead == "--version") {
    std::printf("glint %s\n", kVersion);
    std::fflush(stdout);
    throw pc::ProgramEnd{0};
  }
  // Options come before the files.
  bool info = false, png = false;
  PngOptions png_options;
  std::string png_out;
  for (; first < args.size(); ++first) {
    const std::string& o = args[first];
    std::error_code ec;
    if (o == "--modern")
      state.modern_mode = true;
    else if (o == "--ice")
      state.force_ice = true;
    else if (o == "--9")
      png_options.nine = true;
    else if (o == "--aspect")
      png_options.aspect = true;
    else if (o == "--info")
      info = true;
    else if (o == "--png" && first + 1 < args.size())
      png = true, png_out = args[++first];
    else if (o == "--png") {
      std::fprintf(stderr, "glint: --png needs a file or a directory to write\n");
      throw pc::ProgramEnd{2};
    } else if (o == "--") {
      ++first;
      break;
    } else if (o.size() > 1 && o[0] == '-' && !std::filesystem::exists(o, ec)) {
      std::fprintf(stderr, "glint: unknown option %s (glint --help lists them)\n", printable_name(o).c_str());
      throw pc::ProgramEnd{2};
    } else {
      break;
    }
  }
  if ((png_options.nine || png_options.aspect) && !png) {
    std::fprintf(stderr, "glint: %s draws a PNG: it needs --png\n", png_options.nine ? "--9" : "--aspect");
    throw pc::ProgramEnd{2};
  }
  if ((info || png) && first == args.size()) {
    std::fprintf(stderr, "glint: %s needs a file\n", info ? "--info" : "--png");
    throw pc::ProgramEnd{2};
  }
  if (info) run_info(m, args, first);
  if (png) run_png(m, args, first, png_out, png_options);
  // No file named (nothing at all, or only options): the menu where there is one.
  if (first == args.size()) {
    if (menu_file_present()) run_menu(m);
    show_usage();
    throw pc::ProgramEnd{0};
  }

  // The shell has usually expanded the wildcards already, so every argument is a pattern of
  // its own, and one that names an existing file is shown whatever its name looks like.
  int shown = 0;
  std::vector<std::string> unmatched;
  for (size_t a = first; a < args.size(); ++a) {
    auto files = files_of(m, args[a]);
    if (files.empty()) unmatched.push_back(args[a]);
    for (const auto& file : files) {
      view_file(m, file.name, file.path);
      ++shown;
    }
  }

  m.screen.set_mode(25);
  state.text_attr = 0x07;
  locate(m, 1, 1);
  write_text(m, "                             ");
  if (shown == 0) {
    complaint = (unmatched.size() == 1 ? "no file matches " : "no files match ") + quoted_list(unmatched);
    throw pc::ProgramEnd{1};
  }
  throw pc::ProgramEnd{0};
}

}  // namespace glint
