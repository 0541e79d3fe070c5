#pragma once
// The server serves no visitor without its sandbox, and some machines refuse the user namespaces
// the sandbox is made of (a chroot, a container that forbids them). There the serving tests are
// skipped (status 77), as the window's are without a display, instead of failing on the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace e2e {

inline bool SandboxWorksHere() {
  return std::system("bwrap --unshare-all --die-with-parent --ro-bind / / true > /dev/null 2>&1") == 0;
}

class SandboxOrSkip : public ::testing::Environment {
 public:
  void SetUp() override {
    if (SandboxWorksHere()) return;
    std::fprintf(stderr,
                 "skipped: bubblewrap cannot make a sandbox on this machine (user namespaces refused)\n");
    std::_Exit(77);
  }
};

inline ::testing::Environment* const kSandboxOrSkip = ::testing::AddGlobalTestEnvironment(new SandboxOrSkip);

}  // namespace e2e
