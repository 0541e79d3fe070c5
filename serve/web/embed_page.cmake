# Writes the page's files into a C++ source as string constants:
# cmake -DOUT=file.cpp -DHTML=... -DSCRIPT=... -DICON=... -P embed_page.cmake
set(src "// Made at build time from serve/web/page/.\n#include \"serve/web/page_files.h\"\n\nnamespace serve::web {\n")
foreach(pair "kPageHtml;${HTML}" "kPageScript;${SCRIPT}" "kPageIcon;${ICON}")
  list(GET pair 0 name)
  list(GET pair 1 file)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" n)
  math(EXPR n "${n} / 2")
  string(APPEND src "const std::string_view ${name}(\"${escaped}\", ${n});\n")
endforeach()
string(APPEND src "}  // namespace serve::web\n")
file(WRITE ${OUT} "${src}")
