// Records what would play into a 16-bit stereo WAV file, in real time, so a recording
// of a program's run lasts as long as the run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "sink.h"

namespace pc::sound {

namespace {

void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::vector<unsigned char> wav_header(int rate, uint32_t data_bytes) {
  std::vector<unsigned char> h(44, 0);
  const char* tags[] = {"RIFF", "WAVE", "fmt ", "data"};
  const int at[] = {0, 8, 12, 36};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) h[static_cast<size_t>(at[i] + j)] = static_cast<unsigned char>(tags[i][j]);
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
    file_ = std::fopen(path_.c_str(), "wb");
    if (!file_) return false;
    player_ = std::move(player);
    data_bytes_ = 0;
    auto h = wav_header(player_->rate(), 0);
    std::fwrite(h.data(), 1, h.size(), file_);
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void close() override {
    if (thread_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }
    if (file_) {
      auto h = wav_header(player_->rate(), data_bytes_);
      std::fseek(file_, 0, SEEK_SET);
      std::fwrite(h.data(), 1, h.size(), file_);
      std::fclose(file_);
      file_ = nullptr;
    }
    player_.reset();
  }

 private:
  void run() {
    using clock = std::chrono::steady_clock;
    const size_t chunk = static_cast<size_t>(player_->rate() / 50);  // 20 ms
    std::vector<int16_t> buf(chunk * 2);
    auto next = clock::now();
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      player_->render(buf.data(), chunk);
      std::fwrite(buf.data(), sizeof(int16_t), buf.size(), file_);
      data_bytes_ += static_cast<uint32_t>(buf.size() * sizeof(int16_t));
      next += std::chrono::milliseconds(20);
      lock.lock();
      wake_.wait_until(lock, next, [this] { return stop_; });
    }
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  std::shared_ptr<Player> player_;
  uint32_t data_bytes_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<Sink> make_wav_sink(const std::string& path) { return std::make_unique<WavSink>(path); }

}  // namespace pc::sound
