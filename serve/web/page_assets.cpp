/*
 * Fills in the page's templates once, in the PageAssets constructor, and answers lookups from the
 * map made there. The order runs from the inside out: the font's version goes into the script, and
 * the finished script's version into the HTML, so a changed font changes the script's URL too.
 * find() returns pointers into the map, which stay good as long as the PageAssets does.
 */
#include "serve/web/page_assets.h"

#include <cstdio>
#include <functional>

#include "serve/web/font_data.h"
#include "serve/web/page_files.h"

namespace serve::web {

namespace {

// std::hash promises equal results only within one run of the program, so a version may change
// with a restart though the body did not.
std::string version_of(std::string_view body) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016zx", std::hash<std::string_view>{}(body));
  return buf;
}

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// cannot loop.
void replace(std::string& s, std::string_view what, const std::string& with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

constexpr const char* kKept = "public, max-age=31536000, immutable";

}  // namespace

PageAssets::PageAssets(const std::string& title) : title_(title) {
  const std::string& font = font_data();
  const std::string font_url = "/font.bin?v=" + version_of(font);
  std::string script(kPageScript);
  replace(script, "@FONT@", font_url);
  const std::string script_url = "/page.js?v=" + version_of(script);
  std::string html(kPageHtml);
  replace(html, "@TITLE@", html_escaped(title));
  replace(html, "@SCRIPT@", script_url);

  auto add = [&](const std::string& path, const char* type, const char* cache, std::string body) {
    // Braces evaluate from left to right, so the etag is computed before the body is moved away.
    files_[path] = Asset{type, cache, "\"" + version_of(body) + "\"", std::move(body)};
  };
  add("/", "text/html; charset=utf-8", "no-cache", std::move(html));
  add("/page.js", "text/javascript; charset=utf-8", kKept, std::move(script));
  add("/font.bin", "application/octet-stream", kKept, font);
  add("/icon.svg", "image/svg+xml", "public, max-age=86400", std::string(kPageIcon));
}

const Asset* PageAssets::find(std::string_view path) const {
  auto it = files_.find(path);
  return it == files_.end() ? nullptr : &it->second;
}

std::string page_title(const std::string& program) { return program + " - [Q] info pack"; }

}  // namespace serve::web
