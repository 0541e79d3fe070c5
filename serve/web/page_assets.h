#pragma once
// The page's files, held in memory: the HTML (titled with the program's name), its one
// script, the font data and the icon. Nothing else is served.
#include <map>
#include <string>
#include <string_view>

namespace serve::web {

struct Asset {
  std::string type;           // Content-Type
  std::string cache_control;  // the page is checked every time; its parts, named by version, are kept
  std::string etag;
  std::string body;
};

class PageAssets {
 public:
  // title: the page's title, the program's own ("viewshell - [Q] info pack").
  explicit PageAssets(const std::string& title);
  // The file at a path ("/", "/page.js"; the query is not part of it), or nullptr.
  const Asset* find(std::string_view path) const;
  const std::string& title() const { return title_; }

 private:
  std::string title_;
  std::map<std::string, Asset, std::less<>> files_;
};

// The window's title for a program: its name and the pack's.
std::string page_title(const std::string& program);

}  // namespace serve::web
