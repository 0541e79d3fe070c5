// Records what would play into a 16-bit stereo WAV file, in real time, so a recording
// of a program's run lasts as long as the music played in it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/sound/sink.h"
#include "platform/sound/wake_flag.h"

namespace pc::sound {

namespace {

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The bytes written: all of them, or fewer when the disk (or the file size limit) is full.
size_t write_at(int fd, const void* data, size_t n, off_t at) {
  auto p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd, p + done, n - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

std::vector<unsigned char> wav_header(int rate, uint32_t data_bytes) {
  std::vector<unsigned char> h(44, 0);
  const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  const int at[] = {0, 8, 12, 36};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      h[static_cast<size_t>(at[i]) + static_cast<size_t>(j)] = static_cast<unsigned char>(tags[i][j]);
  put32(&h[4], 36 + data_bytes);
  put32(&h[16], 16);
  h[20] = 1;  // PCM
  h[22] = 2;  // channels
  put32(&h[24], static_cast<uint32_t>(rate));
  put32(&h[28], static_cast<uint32_t>(rate) * 4);
  h[32] = 4;   // bytes per frame
  h[34] = 16;  // bits
  put32(&h[40], data_bytes);
  return h;
}

class WavSink : public Sink {
 public:
  explicit WavSink(std::string path) : path_(std::move(path)) {}
  ~WavSink() override { close(); }

  bool open(std::shared_ptr<Player> player) override {
    close();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    player_ = std::move(player);
    data_bytes_ = 0;
    full_ = false;
    auto h = wav_header(player_->rate(), 0);
    write_at(fd_, h.data(), h.size(), 0);
    stop_.lower();
    start_ns_ = monotonic_ns();
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void close() override {
    if (thread_.joinable()) {
      stop_.raise();
      thread_.join();
    }
    if (fd_ >= 0) {
      auto h = wav_header(player_->rate(), data_bytes_);
      write_at(fd_, h.data(), h.size(), 0);
      ::close(fd_);
      fd_ = -1;
    }
    player_.reset();
  }

 private:
  // Wakes four times a second and mixes what has played since the last wake, so the file
  // matches the time the module has played, to the frame, when it stops. The frames go to
  // the file every few seconds: beside what its pages cost, a write costs a fixed tens of
  // microseconds (its kernel paths are cold after a sleep). A run that is killed loses what
  // was not written yet; one that stops loses nothing.
  void run() {
    constexpr int64_t kChunkNs = 250'000'000;
    constexpr int kFlushSeconds = 4;
    const int rate = player_->rate();
    const size_t flush_frames = static_cast<size_t>(rate) * kFlushSeconds;
    // The frames to write and a late wake's chunk: a late wake still mixes in one go.
    std::vector<int16_t> buf((flush_frames + static_cast<size_t>(rate / 3) + 1) * 2);
    const size_t buf_frames = buf.size() / 2;
    size_t held = 0;  // frames in buf not written yet
    uint64_t mixed = 0;
    int64_t next = start_ns_;
    for (bool last = false; !last;) {
      next += kChunkNs;
      last = stop_.sleep_until(next);
      // One clock read a wake: what has played by now is what the file holds.
      const int64_t now = monotonic_ns();
      const uint64_t due = frames_played(static_cast<uint64_t>(std::max<int64_t>(now - start_ns_, 0)), rate);
      while (mixed < due) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(due - mixed, buf_frames - held));
        player_->render(buf.data() + held * 2, n);
        held += n;
        mixed += n;
        if (held == buf_frames) flush(buf, held);
      }
      if (held >= flush_frames || last) flush(buf, held);
      // After a stall (a suspended process) the next wake is a chunk from now, not a burst.
      if (now > next + kChunkNs) next = now;
    }
  }

  // Whole frames in elapsed nanoseconds at the rate, without overflow for any run's length.
  static uint64_t frames_played(uint64_t elapsed_ns, int rate) {
    const uint64_t r = static_cast<uint64_t>(rate);
    return elapsed_ns / 1000000000 * r + elapsed_ns % 1000000000 * r / 1000000000;
  }

  void flush(const std::vector<int16_t>& buf, size_t& held) {
    size_t bytes = held * 2 * sizeof(int16_t);
    held = 0;
    if (full_ || bytes == 0) return;
    size_t done = write_at(fd_, buf.data(), bytes, 44 + static_cast<off_t>(data_bytes_));
    // Without room the recording ends at its last whole frame, and the header says so.
    data_bytes_ += static_cast<uint32_t>(done / 4 * 4);
    if (done < bytes) {
      full_ = true;
      int r = ftruncate(fd_, 44 + static_cast<off_t>(data_bytes_));
      (void)r;
    }
  }

  std::string path_;
  int fd_ = -1;
  bool full_ = false;
  std::shared_ptr<Player> player_;
  uint32_t data_bytes_ = 0;
  int64_t start_ns_ = 0;  // when the recording started, on the monotonic clock
  std::thread thread_;
  WakeFlag stop_;
};

}  // namespace

std::unique_ptr<Sink> make_wav_sink(const std::string& path) { return std::make_unique<WavSink>(path); }

}  // namespace pc::sound
