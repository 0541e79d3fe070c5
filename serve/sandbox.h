#pragma once
// Where a visitor's program runs: a private copy of the pack, and (normally) a bubblewrap
// sandbox around it. Inside, the program sees /usr and a few files of /etc read-only, its own
// directory /pack as the only writable place (the pack's programs bound over it read-only),
// a private /tmp, no network, its own PID namespace, no new privileges, and resource limits.
// It dies with the server.
#include <sys/types.h>

#include <string>
#include <vector>

namespace serve {

struct SandboxOptions {
  bool enabled = true;
  std::string bwrap = "bwrap";
  // Resource limits (0: none).
  unsigned long address_space = 256ul << 20;
  unsigned long file_size = 1ul << 20;
  unsigned long processes = 64;
  unsigned long cpu_seconds = 900;
  // The user the programs run as; -1: the server's own. A server started as root runs them
  // as nobody, because the kernel counts no process limit for root.
  int uid = -1, gid = -1;
};
// The SandboxOptions uid and gid for a server running as the current user.
void choose_user(SandboxOptions& o);

// What the copy of the pack holds: data files copied, programs to be bound read-only.
struct PackCopy {
  std::string dir;                    // the private directory
  std::string program_dir;            // where the programs are bound from
  std::vector<std::string> programs;  // names of the executables
};

// Copies the pack's regular files (data) into dir (made, mode 0700) and makes an empty file
// for each program (the executables of programs, the pack itself when that is empty), which
// the sandbox binds read-only from there. Symbolic links and other special files are left
// out. uid/gid: the owner of the copy. Throws std::runtime_error.
PackCopy make_pack_copy(const std::string& pack, const std::string& programs, const std::string& dir,
                        int uid = -1, int gid = -1);

// Without a sandbox the programs themselves are copied (the copy is then whole).
void copy_programs_too(const PackCopy& copy);

// The command line that runs program (a name in the pack) in the copy.
std::vector<std::string> sandbox_command(const SandboxOptions& o, const PackCopy& copy,
                                         const std::string& program);

// "" when the sandbox works here, else why not.
std::string check_sandbox(const SandboxOptions& o);

// Starts argv on a new pseudo-terminal of cols x rows, in cwd, with exactly env, as the
// leader of a new session whose controlling terminal it is; the limits of o applied.
// Returns the child's pid and the terminal's non-blocking master descriptor; throws
// std::runtime_error.
pid_t spawn_on_pty(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& cwd, const SandboxOptions& o, int cols, int rows, int* master);

}  // namespace serve
