// The machine of the tests: scripted local keys, a virtual clock that waits and idle
// blocks move forward at once, a recorded bell and local log, test-supplied lines and
// speaker. Video memory is the common one of pc.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/door_clock.h"
#include "platform/pc.h"
#include "platform/sound_sink.h"

namespace pc {

class FakeMachine : public Machine {
 public:
  // Installs itself; the virtual clock starts at the given time of day. It leaves the
  // program's state as it finds it: the door machine of the tests (tests/support/
  // door_machine.h) resets every layer's with reset_program_state.
  explicit FakeMachine(int hour = 12, int minute = 0, int second = 0);
  ~FakeMachine() override;

  // --- scripting -----------------------------------------------------------------------
  void push_key(std::uint16_t bios_word);  // available now
  void push_char(char ch) { push_key(static_cast<std::uint8_t>(ch)); }
  void push_text(std::string_view text);     // one key per character
  void push_scan(std::uint8_t scan) { push_key(bios_key(scan, 0)); }
  // A key that arrives when the virtual clock reaches at_ms (milliseconds since start).
  void push_key_at(std::uint64_t at_ms, std::uint16_t bios_word);
  std::size_t keys_pending() const { return keys_.size() + timed_keys_.size(); }

  // Runs at every idle block and every wait, after the clock moved (tests react to the
  // door waiting: type the next key, drop the carrier...).
  std::function<void()> on_idle;

  void set_scroll_lock(bool on) { scroll_lock_ = on; }
  void set_headless(bool h) { headless_ = h; }
  void set_serial_line(int com, SerialLine* line);
  void set_sound(SoundSink* sink) { sound_ = sink ? sink : &silent_; }
  // Result of run_shell; the program run is recorded.
  std::uint16_t shell_result = 0;
  std::vector<std::string> shells_run;
  std::function<void()> during_shell;  // runs while the "shell" has the terminal

  // --- virtual clock ----------------------------------------------------------------------
  std::uint64_t now_us() const { return now_us_; }
  std::uint64_t now_ms() const { return now_us_ / 1000; }
  void advance_ms(std::uint64_t ms);  // moves the clock, delivering timed keys
  // The host's local time reads hour:minute:second now, and the door's clock starts from
  // it, as when the door starts.
  void set_time_of_day(int hour, int minute, int second);
  // The host's local time moves (a daylight-saving change, a step of the system clock);
  // the door's time of day goes on unmoved.
  void shift_host_clock(std::int64_t seconds);
  DosTime host_time_of_day() const;

  // --- what the door did ---------------------------------------------------------------
  int bells = 0;
  int idles = 0;
  int presents = 0;
  int frames_due = 0;  // present_if_due calls: chances for a frame during a long output
  std::vector<std::uint32_t> delays;  // every delay_ms argument, in order
  std::vector<std::string> local_log;  // local_message lines
  std::vector<std::string> notes;      // sysop_note lines
  std::vector<SessionStart> sessions;  // session_start calls

  // line_named(com): the sysop gave --comN=; what offer_caller_socket was given.
  bool named_lines[5] = {};
  std::vector<std::pair<int, int>> offered_sockets;  // offer_caller_socket (com, fd)

  // Text of a screen row (1-25) from video memory, characters only.
  std::string row_text(int row) const;
  std::uint8_t char_at(int column, int row) const;
  std::uint8_t attr_at(int column, int row) const;

  // --- Machine ---------------------------------------------------------------------------
  bool key_waiting() override;
  std::uint16_t read_key() override;
  bool scroll_lock() override { return scroll_lock_; }
  DosTime time_of_day() override;
  std::uint32_t tick_count() override;
  std::uint64_t clock_ms() override { return now_ms(); }
  void delay_ms(std::uint32_t ms) override;
  void idle() override;
  void idle_until(std::uint64_t deadline_ms) override;
  void present() override { ++presents; }
  void present_if_due() override { ++frames_due; }
  void bell() override { ++bells; }
  bool headless() const override { return headless_; }
  void local_message(std::string_view line) override { local_log.emplace_back(line); }
  void sysop_note(std::string_view line) override { notes.emplace_back(line); }
  void session_start(const SessionStart& session) override { sessions.push_back(session); }
  SerialLine* serial_line(int com) override;
  bool line_named(int com) override { return com >= 1 && com <= 4 && named_lines[com]; }
  // A descriptor it is told to refuse is refused with that reason.
  std::string offer_caller_socket(int com, int fd) override {
    if (fd == refused_socket) return "it is one of the door's own files";
    offered_sockets.emplace_back(com, fd);
    return "";
  }
  int refused_socket = -1000;
  SoundSink& sound() override { return *sound_; }
  std::uint16_t run_shell(const std::string& program) override;

 private:
  void release_timed_keys();

  std::deque<std::uint16_t> keys_;
  std::deque<std::pair<std::uint64_t, std::uint16_t>> timed_keys_;  // sorted by time
  std::uint64_t now_us_ = 0;
  std::uint64_t host_offset_us_ = 0;  // the host's local time of day at now_us_ = 0
  DoorClock clock_;                   // the door's time of day
  bool scroll_lock_ = false;
  bool headless_ = false;
  SerialLine* lines_[5] = {};
  SilentSink silent_;
  SoundSink* sound_ = &silent_;
  Machine* previous_ = nullptr;
};

}  // namespace pc
