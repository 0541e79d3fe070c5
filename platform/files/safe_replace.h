#pragma once
// Replacing a file whole, the one way every program does it: the new bytes go to a temporary
// file beside the file that is replaced, which is flushed, renamed over it, and the directory
// flushed after. A failed write, or a signal that ends the program meanwhile, leaves the old
// file as it was and no temporary file behind. Only a regular file is ever replaced: a
// device, FIFO, socket or directory is refused before anything is made. The directory is
// opened once, after the check, and the temporary file made and renamed in it by its
// descriptor: a directory on the way swapped for a link meanwhile cannot move the write.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pc::files {

enum class Links {
  // A symlink named as the target is itself replaced by the new file; its target stays.
  kReplaceTheLink,
  // Written through a symlink (or a chain of them) only when its final target is a regular
  // file inside `tree`, so the link stays; a link to anything else is refused.
  kThroughLinksInside,
};

struct ReplaceRule {
  Links links = Links::kReplaceTheLink;
  // For kThroughLinksInside: the directory tree a file may be replaced in (empty: the
  // current directory).
  std::filesystem::path tree;
  // An existing file without write permission is refused, as DOS refused it.
  bool refuse_read_only = false;
  // The new file's mode when it is new (an existing file keeps its own), less the umask.
  unsigned mode = 0666;
};

struct Replaced {
  int error = 0;                // 0, or an errno: EACCES for a refused target
  std::string why;              // what failed, for a message
  std::filesystem::path where;  // the file that was (or would have been) replaced
  explicit operator bool() const { return error == 0; }
};

// Replaces `target` by what `fill` writes into the open temporary file (fill gives 0 or an
// errno). A file-size limit is an ordinary write error.
Replaced replace_whole(const std::filesystem::path& target, const std::function<int(int fd)>& fill,
                       const ReplaceRule& rule = {});
Replaced replace_whole(const std::filesystem::path& target, std::string_view bytes,
                       const ReplaceRule& rule = {});
// The same for writers that write to a stdio stream: `fill` gets one on the temporary file
// (it may set its buffer first) and returns true when all went well; the stream is closed
// for it.
Replaced replace_whole_stream(const std::filesystem::path& target,
                              const std::function<bool(std::FILE*)>& fill, const ReplaceRule& rule = {});

// Writes all of `bytes` to the descriptor, across short writes and interrupts; false when
// a write fails.
bool write_all(int fd, std::string_view bytes);

namespace testing {
// Replaces the fsync a replacement flushes its file and directory with (nullptr: the host's).
void set_fsync(int (*fn)(int));
}  // namespace testing

}  // namespace pc::files
