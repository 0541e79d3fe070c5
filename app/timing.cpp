// The program's clock, its delay and the four corner animations.
#include "app/group_app.h"
#include "platform/clock/clock.h"
#include "platform/errors.h"

namespace groupapp {

namespace {
// The float clock of a whole day; a delay that runs past midnight sees the count restart.
constexpr float kDaySeconds = static_cast<float>(pc::kTicksPerDay) * pc::kSecondsPerTick;
}  // namespace

GroupApp::GroupApp(pc::Machine& machine) : m(machine), con(machine) {
  con.formIdle = [this] {
    AdvanceCorner(1, formAnimRow, formAnimCol);
    WaitSeconds(0.01f);
  };
}

float GroupApp::Clock() { return m.timer(); }

void GroupApp::WaitSeconds(float seconds) {
  delaySeconds = seconds;
  startTime = Clock();
  while (delaySeconds > elapsedTime) {
    // The clock only moves at a tick: sleep to it instead of asking again.
    m.wait_tick();
    float now = Clock();
    elapsedTime = now - startTime;
    if (now < startTime) elapsedTime += kDaySeconds;
  }
  elapsedTime = 0;
  startTime = 0;
  delaySeconds = 0;
}

void GroupApp::AdvanceCorner(int corner, int row, int col) {
  int& counter = frameCounter[corner];
  if (counter == 25) counter = 1;
  counter = counter + 1;
  DrawPicture(frameTable[counter], row, col);
}

void GroupApp::AnimationTick() {
  for (int n = 1; n <= 4; ++n) AdvanceCorner(n, kCornerRow[n], kCornerCol[n]);
  WaitSeconds(0.01f);
}

void GroupApp::DrawPicture(const std::string& picture, int row, int col) {
  if (picture.size() < 2) throw pc::RuntimeError(pc::err::kIllegalFunction, "picture without its size bytes");
  size_t rows = static_cast<uint8_t>(picture[0]) + 1u;
  size_t cols = static_cast<uint8_t>(picture[1]) + 1u;
  if (picture.size() != 2 + rows * cols * 2)
    throw pc::RuntimeError(pc::err::kIllegalFunction, "picture length does not match its size bytes");
  con.PutBlock(picture, row, col);
}

}  // namespace groupapp
