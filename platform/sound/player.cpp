#include "platform/sound/player.h"

#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pc::sound {

namespace {

xmp_context as_ctx(void* p) { return static_cast<xmp_context>(p); }

// The fixed part of a 31-sample module: title, sample headers, order list, tag.
constexpr uint32_t kHeaderBytes = 20 + 31 * 30 + 2 + 128 + 4;
// Bytes of one pattern cell in the module.
constexpr uint32_t kCellBytes = 4;

uint32_t module_bytes(xmp_context ctx) {
  xmp_module_info info{};
  xmp_get_module_info(ctx, &info);
  const xmp_module* mod = info.mod;
  if (!mod) return 0;
  uint64_t total = kHeaderBytes;
  for (int i = 0; i < mod->pat; ++i) {
    if (mod->xxp[i]) total += static_cast<uint64_t>(mod->xxp[i]->rows) * mod->chn * kCellBytes;
  }
  for (int i = 0; i < mod->smp; ++i) {
    const xmp_sample& s = mod->xxs[i];
    if (s.len > 0) total += static_cast<uint64_t>(s.len) * ((s.flg & XMP_SAMPLE_16BIT) ? 2 : 1);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

}  // namespace

Player::Player() = default;

Player::~Player() {
  if (!ctx_) return;
  if (started_) xmp_end_player(as_ctx(ctx_));
  xmp_release_module(as_ctx(ctx_));
  xmp_free_context(as_ctx(ctx_));
}

std::unique_ptr<Player> Player::load(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  std::unique_ptr<Player> p(new Player());
  xmp_context ctx = xmp_create_context();
  if (!ctx) return nullptr;
  if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0) {
    xmp_free_context(ctx);
    return nullptr;
  }
  p->ctx_ = ctx;
  p->needed_ = module_bytes(ctx);
  return p;
}

bool Player::start(int rate, bool loop) {
  std::lock_guard lock(mutex_);
  rate = std::clamp(rate, XMP_MIN_SRATE, XMP_MAX_SRATE);
  // A module may name a later position to restart from; looping here always goes back
  // to the first one.
  xmp_module_info info{};
  xmp_get_module_info(as_ctx(ctx_), &info);
  if (info.mod) info.mod->rst = 0;
  if (xmp_start_player(as_ctx(ctx_), rate, 0) != 0) return false;
  started_ = true;
  rate_ = rate;
  loop_ = loop;
  ended_ = false;
  frame_ = nullptr;
  frame_size_ = frame_pos_ = 0;
  apply_levels_unlocked();
  return true;
}

void Player::set_levels(const int levels[4]) {
  std::lock_guard lock(mutex_);
  std::copy(levels, levels + 4, levels_);
  if (started_) apply_levels_unlocked();
}

void Player::apply_levels_unlocked() {
  // libxmp's channel volume runs 0-100; L/256 is the nearest step to it.
  for (int ch = 0; ch < 4; ++ch) {
    int vol = static_cast<int>(std::lround(levels_[ch] * 100.0 / 256.0));
    xmp_channel_vol(as_ctx(ctx_), ch, vol);
  }
}

void Player::render(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  size_t want = frames * 2;
  size_t done = 0;
  while (done < want) {
    if (frame_pos_ < frame_size_) {
      size_t n = std::min(want - done, frame_size_ - frame_pos_);
      std::memcpy(out + done, frame_ + frame_pos_, n * sizeof(int16_t));
      done += n;
      frame_pos_ += n;
      continue;
    }
    if (!started_ || ended_) {
      std::fill(out + done, out + want, int16_t{0});
      return;
    }
    if (xmp_play_frame(as_ctx(ctx_)) != 0) {
      ended_ = true;
      continue;
    }
    // Not zeroed: libxmp fills every field read here, and clearing its 64 channel entries
    // each frame is wasted work.
    xmp_frame_info fi;
    xmp_get_frame_info(as_ctx(ctx_), &fi);
    // libxmp has already gone back to the start when it counts a loop: for a play-once
    // song this frame is the first of the second run, so it is dropped.
    if (!loop_ && fi.loop_count > 0) {
      ended_ = true;
      continue;
    }
    frame_ = static_cast<const int16_t*>(fi.buffer);
    frame_size_ = static_cast<size_t>(fi.buffer_size) / sizeof(int16_t);
    frame_pos_ = 0;
  }
}

}  // namespace pc::sound
