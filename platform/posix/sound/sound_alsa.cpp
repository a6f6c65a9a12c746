#include "platform/posix/sound/sound_alsa.h"

#ifdef KELVARO_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/loaded_library.h"
#include "platform/posix/sound/square_wave.h"

namespace pc {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 44100;
constexpr unsigned kLatencyUs = 40000;
// After this long without a tone the stream stops, and the thread sleeps until the next.
constexpr auto kIdleStop = std::chrono::milliseconds(500);

// The library reports a missing card or server on standard error, which is the sysop's
// screen: a missing device is no error here.
void quiet_errors(const char*, int, const char*, int, const char*, ...) {}

// The sound library is loaded when a speaker through it is first opened, not with the
// program: a door whose speaker is off, the console or a WAV file never maps it, and a
// host without it runs the door with the other speakers.
struct AlsaLibrary {
  decltype(&snd_lib_error_set_handler) lib_error_set_handler = nullptr;
  decltype(&snd_pcm_open) pcm_open = nullptr;
  decltype(&snd_pcm_set_params) pcm_set_params = nullptr;
  decltype(&snd_pcm_get_params) pcm_get_params = nullptr;
  decltype(&snd_pcm_prepare) pcm_prepare = nullptr;
  decltype(&snd_pcm_writei) pcm_writei = nullptr;
  decltype(&snd_pcm_wait) pcm_wait = nullptr;
  decltype(&snd_pcm_recover) pcm_recover = nullptr;
  decltype(&snd_pcm_drop) pcm_drop = nullptr;
  decltype(&snd_pcm_close) pcm_close = nullptr;
  decltype(&snd_strerror) strerror = nullptr;
};

constexpr char kAlsaLibraryName[] = "libasound.so.2";

// The library's entry points, or null when it cannot be loaded (why says so). Loaded once;
// it stays loaded, as a linked library would.
const AlsaLibrary* alsa_library(std::string& why) {
  const AlsaLibrary* loaded =
      load_library<AlsaLibrary>(kAlsaLibraryName, why, [](AlsaLibrary& lib, auto bind) {
        bind(lib.lib_error_set_handler, "snd_lib_error_set_handler");
        bind(lib.pcm_open, "snd_pcm_open");
        bind(lib.pcm_set_params, "snd_pcm_set_params");
        bind(lib.pcm_get_params, "snd_pcm_get_params");
        bind(lib.pcm_prepare, "snd_pcm_prepare");
        bind(lib.pcm_writei, "snd_pcm_writei");
        bind(lib.pcm_wait, "snd_pcm_wait");
        bind(lib.pcm_recover, "snd_pcm_recover");
        bind(lib.pcm_drop, "snd_pcm_drop");
        bind(lib.pcm_close, "snd_pcm_close");
        bind(lib.strerror, "snd_strerror");
      });
  if (!loaded) why = "audio: " + why;
  return loaded;
}

class AlsaSink final : public SoundSink {
 public:
  AlsaSink(const AlsaLibrary& alsa, snd_pcm_t* pcm, snd_pcm_uframes_t period,
           snd_pcm_uframes_t buffer)
      : alsa_(alsa), pcm_(pcm), period_(period), buffer_(buffer), wave_(kRate) {
    thread_ = std::thread([this] { run(); });
  }

  ~AlsaSink() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({Clock::now(), 0});
      stopping_ = true;
    }
    quit_ = true;
    wake_.notify_one();
    thread_.join();
    alsa_.pcm_close(pcm_);
  }

  void set_tone(double hz) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({Clock::now(), hz});
    }
    wake_.notify_one();
  }

 private:
  struct Event {
    Clock::time_point at;
    double hz;
  };

  double frames_between(Clock::time_point from, Clock::time_point to) const {
    return std::chrono::duration<double>(to - from).count() * kRate;
  }

  // Where in the stream an event sounds. The first event after a start anchors the
  // stream to the clock a little ahead of what is written; an event that would land in
  // the past, or too far ahead (the device's clock and the host's differ slowly),
  // re-anchors.
  std::uint64_t place(const Event& e) {
    std::uint64_t lead = 2 * period_;
    if (!anchored_) {
      anchor_time_ = e.at;
      anchor_frame_ = written_ + lead;
      anchored_ = true;
    }
    double offset = frames_between(anchor_time_, e.at);
    auto frame = anchor_frame_ + static_cast<std::uint64_t>(offset > 0 ? offset : 0);
    if (frame < written_ || frame > written_ + lead + 4 * period_) {
      anchor_time_ = e.at;
      anchor_frame_ = written_ + (frame < written_ ? 0 : lead);
      frame = anchor_frame_;
    }
    return frame;
  }

  void run() {
    std::vector<std::int16_t> block(period_);
    std::unique_lock<std::mutex> lock(mutex_);
    bool streaming = false;
    Clock::time_point quiet_since = Clock::now();
    Clock::time_point pace_start{};
    std::uint64_t pace_frames = 0;
    for (;;) {
      if (!streaming) {
        wake_.wait(lock, [this] { return stopping_ || !events_.empty(); });
        if (stopping_ && wave_.quiet()) break;
        alsa_.pcm_prepare(pcm_);
        streaming = true;
        anchored_ = false;
        pace_start = Clock::now();
        pace_frames = written_;
      }
      // Render one period, applying the changes that fall inside it at their frames.
      std::size_t filled = 0;
      while (filled < period_) {
        std::size_t until = period_;
        if (!events_.empty()) {
          std::uint64_t frame = place(events_.front());
          if (frame <= written_ + filled) {
            wave_.set_tone(events_.front().hz);
            events_.pop_front();
            continue;
          }
          if (frame < written_ + period_) until = static_cast<std::size_t>(frame - written_);
        }
        wave_.render(block.data() + filled, until - filled);
        filled = until;
      }
      bool pending = !events_.empty();
      bool stopping = stopping_;
      lock.unlock();
      write_block(block.data(), period_);
      written_ += period_;
      // A device that takes samples faster than it plays them (the null device) must not
      // make this thread spin: keep at most one buffer ahead of the clock.
      auto now = Clock::now();
      double ahead = static_cast<double>(written_ - pace_frames) - frames_between(pace_start, now) -
                     static_cast<double>(buffer_);
      if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead / kRate));
      lock.lock();
      if (!wave_.quiet() || pending) {
        quiet_since = now;
      } else if (stopping || now - quiet_since > kIdleStop) {
        // What is still queued is silence: no need to wait for it to play.
        alsa_.pcm_drop(pcm_);
        streaming = false;
        if (stopping) break;
      }
    }
  }

  // The device is open without blocking: a device that stops taking samples (suspended,
  // a stalled server) can hold this thread up for a tenth of a second at a time, never
  // the door's end.
  void write_block(const std::int16_t* data, snd_pcm_uframes_t frames) {
    int waits_after_quit = 0;
    while (frames > 0) {
      snd_pcm_sframes_t n = alsa_.pcm_writei(pcm_, data, frames);
      if (n == -EAGAIN) {
        if (quit_.load() && ++waits_after_quit > 3) return;
        alsa_.pcm_wait(pcm_, 100);
        continue;
      }
      if (n < 0) {
        if (alsa_.pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;  // give the block up
        continue;
      }
      data += n;
      frames -= static_cast<snd_pcm_uframes_t>(n);
    }
  }

  const AlsaLibrary& alsa_;
  snd_pcm_t* pcm_;
  snd_pcm_uframes_t period_;
  snd_pcm_uframes_t buffer_;
  SquareWave wave_;

  // Thread side.
  std::uint64_t written_ = 0;
  bool anchored_ = false;
  Clock::time_point anchor_time_{};
  std::uint64_t anchor_frame_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Event> events_;
  bool stopping_ = false;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<SoundSink> open_alsa_sound(const std::string& device, std::string& why) {
  const AlsaLibrary* alsa = alsa_library(why);
  if (!alsa) return nullptr;
  alsa->lib_error_set_handler(quiet_errors);
  snd_pcm_t* pcm = nullptr;
  int err = alsa->pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err < 0) {
    why = "audio device \"" + device + "\": " + alsa->strerror(err);
    return nullptr;
  }
  err = alsa->pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                             kLatencyUs);
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (err >= 0) err = alsa->pcm_get_params(pcm, &buffer, &period);
  if (err < 0 || period == 0) {
    why = "audio device \"" + device + "\": " + (err < 0 ? alsa->strerror(err) : "no period");
    alsa->pcm_close(pcm);
    return nullptr;
  }
  // Stopped until the first tone.
  alsa->pcm_drop(pcm);
  return std::make_unique<AlsaSink>(*alsa, pcm, period, buffer);
}

}  // namespace pc

#else  // no ALSA on this host

namespace pc {
std::unique_ptr<SoundSink> open_alsa_sound(const std::string&, std::string& why) {
  why = "built without ALSA";
  return nullptr;
}
}  // namespace pc

#endif
