// The real program's PC: the sysop's terminal (or no display at all), the host clock,
// the host lines behind the virtual UARTs, the host's sound and the sysop's shell.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/door_clock.h"
#include "platform/pc.h"
#include "platform/posix/machine/options.h"
#include "platform/posix/sysop/monitor_server.h"
#include "platform/posix/sysop/sysop_log.h"
#include "platform/posix/terminal/bios_keys.h"
#include "platform/posix/terminal/terminal_display.h"

namespace pc {

class PosixMachine final : public Machine {
 public:
  // display null: headless. Opens the sound sink; lines open when the door asks. The
  // sysop's messages go to log (and where it says when it is no log).
  PosixMachine(const Options& options, std::unique_ptr<TerminalDisplay> display, SysopLog& log);
  ~PosixMachine() override;

  // Puts the terminal back and ends the monitor; then the messages kept for after the end
  // can be read.
  void restore_terminal();
  const std::vector<std::string>& kept_messages() const { return kept_; }
  // Standard error is off limits for the sysop's messages (it may reach the caller).
  bool stderr_off_limits() const { return stderr_off_limits_; }

  bool key_waiting() override;
  std::uint16_t read_key() override;
  bool scroll_lock() override { return scroll_lock_; }
  DosTime time_of_day() override;
  std::uint32_t tick_count() override;
  std::uint64_t clock_ms() override;
  void delay_ms(std::uint32_t ms) override;
  void idle() override;
  void idle_until(std::uint64_t deadline_ms) override;
  // The first of these with nothing left to send gives the start's pages back.
  void idle_for_key() override;
  // The local screen's frames: all of video memory's changes now (before a wait), or
  // during a long output when the busy frame interval has passed.
  void present() override;
  void present_if_due() override;
  void bell() override;
  bool headless() const override { return display_ == nullptr; }
  void local_message(std::string_view line) override;
  void sysop_note(std::string_view line) override;
  void sysop_host_note(std::string_view before, std::string_view host,
                       std::string_view after) override;
  void session_start(const SessionStart& session) override;
  SerialLine* serial_line(int com) override;
  bool line_named(int com) override;
  std::string offer_caller_socket(int com, int fd) override;
  void set_line_crash_bytes(int com, std::string_view bytes) override;
  SoundSink& sound() override { return *sound_; }
  std::uint16_t run_shell(const std::string& program) override;

 private:
  // Terminal and watcher input into the key queue, F12 taken out.
  void pump_keys();
  void queue_key(std::uint16_t word, bool from_watcher);
  // Video memory to the local terminal and the watchers (force: now, else at their rate;
  // now_ms: the monotonic clock).
  void show_frame(bool force, std::uint64_t now_ms);
  // A frame when the busy frame interval has passed (present_if_due reads the clock for
  // it at every few offers only).
  void present_busy_frame();
  // Blocks until a key, a line's byte, room for a line's pending output or the deadline
  // (monotonic milliseconds); serves the lines that woke it.
  void wait_for_input(std::uint64_t deadline_ms);
  void idle_block(std::uint64_t deadline_ms, bool for_key);
  // During a timed wait: hands pending output to the host as it takes it, until the
  // deadline (monotonic nanoseconds) or until none is left.
  void send_pending_output(std::uint64_t deadline_ns);
  std::size_t output_pending() const;          // bytes all lines hold for the host
  void report(const std::string& line);        // a message of the platform's own
  void open_monitor(const std::string& path);  // --monitor's socket, reported when refused
  // A line for the sysop alone (UTF-8): into the log; headless without a log, to standard
  // error or syslog; with the terminal, kept for after it when it explains an end.
  void to_sysop(const std::string& line, bool keep);

  Options options_;
  SysopLog& log_;
  bool stderr_off_limits_ = false;  // standard error may reach the caller
  std::unique_ptr<TerminalDisplay> display_;
  BiosKeys decoder_;
  struct QueuedKey {
    std::uint16_t word;
    bool from_watcher;
  };
  std::deque<QueuedKey> keys_;              // decoded, in order
  std::unique_ptr<MonitorServer> monitor_;  // --monitor: the watchers' socket
  bool scroll_lock_ = false;

  std::unique_ptr<SerialLine> lines_[4];
  bool line_tried_[4] = {};
  std::unique_ptr<SoundSink> sound_;

  DoorClock clock_;  // the time of day, set going when the machine is made

  // The deadline chain of successive waits (monotonic nanoseconds), 0 when none.
  std::uint64_t chain_deadline_ns_ = 0;
  bool start_pages_released_ = false;  // at the first wait for a key (start_pages.h)
  int line_wake_streak_ = 0;  // idle blocks that lines ended without moving a byte, in a row
  std::uint64_t last_busy_frame_ms_ = 0;
  int offers_since_clock_ = 0;  // present_if_due calls since the clock was last read

  int bells_since_message_ = 0;
  std::string last_message_;       // the line last written to the local screen alone
  std::vector<std::string> kept_;  // reports shown after the terminal is restored, UTF-8
};

}  // namespace pc
