/*
 * Drives the PC speaker on Linux, first through the controlling terminal and then through the
 * speaker's input devices. Each opener sends silence as a probe, so a sink is returned only after
 * its device has taken a command. The sink then owns the descriptor, and its destructor stops the
 * tone before closing it. On other systems opening always fails with a reason.
 */
#include "platform/posix/sound/sound_console.h"

#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#if defined(__linux__)
#include <linux/input.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

#include "platform/rounding.h"

namespace pc {

#if defined(__linux__)
namespace {

constexpr double kTimerClock = 1193182.0;

// The virtual console's own tone generator: KIOCSOUND takes the timer divisor.
class VtSpeaker final : public SoundSink {
 public:
  explicit VtSpeaker(int fd) : fd_(fd) {}
  ~VtSpeaker() override {
    ioctl(fd_, KIOCSOUND, 0);
    close(fd_);
  }
  void set_tone(double hz) override {
    long divisor = 0;
    if (hz > 0) divisor = pc::round_to_long(kTimerClock / hz);
    // The divisor has 16 bits: 440 Hz gives about 2712, while 18 Hz gives about 66288, which is
    // over 65535 and so becomes silence.
    if (divisor > 0xFFFF) divisor = 0;  // below the timer's range: silence
    ioctl(fd_, KIOCSOUND, divisor);
  }

 private:
  int fd_;
};

// The pcspkr input device: a tone event in hertz, 0 for silence.
class EventSpeaker final : public SoundSink {
 public:
  explicit EventSpeaker(int fd) : fd_(fd) {}
  ~EventSpeaker() override {
    send(0);
    close(fd_);
  }
  void set_tone(double hz) override { send(hz > 0 ? static_cast<int>(pc::round_to_long(hz)) : 0); }
  // False on a failed or short write; open_event_device uses this as its probe, while set_tone
  // ignores it.
  bool send(int hz) {
    struct input_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = EV_SND;
    ev.code = SND_TONE;
    ev.value = hz;
    return write(fd_, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
  }

 private:
  int fd_;
};

std::unique_ptr<SoundSink> open_vt() {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  char type = 0;
  // Only a virtual console answers KDGKBTYPE; KIOCSOUND with 0 proves the door may use it.
  if (ioctl(fd, KDGKBTYPE, &type) != 0 || ioctl(fd, KIOCSOUND, 0) != 0) {
    // No VtSpeaker owns fd yet, so it must be closed here.
    close(fd);
    return nullptr;
  }
  return std::make_unique<VtSpeaker>(fd);
}

std::unique_ptr<SoundSink> open_event_device() {
  glob_t found;
  // Zeroed so that globfree below is valid even when glob finds nothing.
  std::memset(&found, 0, sizeof found);
  std::unique_ptr<SoundSink> sink;
  if (glob("/dev/input/by-path/*-event-spkr", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc && !sink; ++i) {
      int fd = open(found.gl_pathv[i], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      auto speaker = std::make_unique<EventSpeaker>(fd);
      // A speaker that refuses the probe is destroyed at the end of this pass, which closes its
      // fd, and the next path is tried.
      if (speaker->send(0)) sink = std::move(speaker);
    }
  }
  globfree(&found);
  return sink;
}

}  // namespace

std::unique_ptr<SoundSink> open_console_sound(std::string& why) {
  if (auto vt = open_vt()) return vt;
  if (auto ev = open_event_device()) return ev;
  why = "no console speaker the door may use (not a virtual console, no PC-speaker device)";
  return nullptr;
}

#else

std::unique_ptr<SoundSink> open_console_sound(std::string& why) {
  why = "no console speaker on this system";
  return nullptr;
}

#endif

}  // namespace pc
