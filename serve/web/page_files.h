#pragma once
// The page's files as built into the server (made from serve/web/page/ at build time).
#include <string_view>

namespace serve::web {

extern const std::string_view kPageHtml;
extern const std::string_view kPageScript;
extern const std::string_view kPageIcon;

}  // namespace serve::web
