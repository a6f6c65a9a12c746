// The real program's machine: waits that block in poll() and clock_nanosleep(), the
// local screen in frames, the keys of the sysop's terminal, lines opened when the door
// first asks for them, and the shell.
#include "platform/posix/machine/posix_machine.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/cp437.h"
#include "platform/devices.h"
#include "platform/posix/lines/host_lines.h"
#include "platform/posix/lines/inherited_fds.h"
#include "platform/posix/machine/node_token.h"
#include "platform/posix/machine/signals.h"
#include "platform/posix/machine/start_pages.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/sound/host_sound.h"
#include "platform/posix/sysop/monitor_protocol.h"
#include "platform/posix/sysop/sysop_stderr.h"
#include "platform/posix/write_all.h"
#include "platform/serial_line.h"

namespace pc {

namespace {

constexpr std::uint64_t kNsPerMs = 1000000;
// A wait that begins within this time of the previous wait's deadline continues its
// chain; after a longer pause the chain starts afresh from now.
constexpr std::uint64_t kChainSlackNs = 50 * kNsPerMs;
// Idle blocks that a line ends without moving a byte either way, in a row, before the
// lines sit out until the next tenth of a second (a line that keeps reporting something
// the door cannot act on must not make it spin).
constexpr int kLineWakeLimit = 4;
// While the door streams output without waiting, the local screen gets a frame this
// often: often enough to watch the file being drawn, rarely enough to cost little.
constexpr std::uint64_t kBusyFrameMs = 80;
// The output progress offers a frame every few hundred bytes, microseconds apart: the
// clock is read at every few of those offers only.
constexpr int kOffersPerClockRead = 4;

// The DOS error of a program that could not be started (function 4Bh's codes).
std::uint16_t exec_error(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return 5;  // access denied
    case ENOMEM:
    case E2BIG:
      return 8;  // not enough memory
    case ENOEXEC:
    case ELIBBAD:
      return 11;  // invalid format
    default:
      return 2;  // file not found
  }
}

// Marks every descriptor from `first` on to close when a program is started: the shell gets
// standard input, output and error, never the caller's line, a socket, a sound device or a
// file the door holds open, whoever opened them and however. Safe between fork and exec.
void close_on_exec_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  long limit = sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536) limit = 65536;
  for (int fd = first; fd < limit; ++fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

PosixMachine::PosixMachine(const Options& options, std::unique_ptr<TerminalDisplay> display,
                           SysopLog& log)
    : options_(options),
      log_(log),
      display_(std::move(display)),
      decoder_(display_ ? display_->meta_bit() : false),
      scroll_lock_(options.scroll_lock) {
  stderr_off_limits_ = pc::stderr_off_limits(options, display_ == nullptr);
  // The door's clock: the local time now, carried on by the monotonic clock.
  timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  std::uint64_t monotonic_us = monotonic_ns() / 1000;
  tm local;
  localtime_r(&real.tv_sec, &local);
  std::uint64_t local_seconds = static_cast<std::uint64_t>(local.tm_hour) * 3600 +
                                static_cast<std::uint64_t>(local.tm_min) * 60 +
                                static_cast<std::uint64_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  clock_.start(local_seconds * 1000000 + static_cast<std::uint64_t>(real.tv_nsec) / 1000,
               monotonic_us);

  std::string note;
  sound_ = open_host_sound(options.speaker, note);
  if (!note.empty()) report(note);
  // A monitor path with {node} waits for the drop file's node (session_start).
  if (!has_node_token(options.monitor)) open_monitor(options.monitor);
  if (display_ && !display_->size_warning().empty()) log_.log(display_->size_warning());
}

void PosixMachine::open_monitor(const std::string& path) {
  if (path.empty()) return;
  std::string error;
  monitor_ = MonitorServer::open(path, error);
  if (!monitor_)
    report("monitor " + path + " refused: " + error + "; the door runs without a monitor");
}

PosixMachine::~PosixMachine() {
  restore_terminal();
}

void PosixMachine::restore_terminal() {
  if (std::string failure = log_.take_failure_note(); !failure.empty() && display_)
    kept_.push_back(failure);
  if (monitor_) monitor_->close();  // the last frame to the watchers, the socket removed
  if (!display_ || !display_->is_open()) return;
  display_->present(true);  // the sign-off, the door's last screen
  display_->close();
}

void PosixMachine::to_sysop(const std::string& line, bool keep) {
  if (display_ && display_->is_open()) {
    log_.log(line);
    if (keep) kept_.push_back(line);
  } else {
    log_.message(line, stderr_off_limits_);
  }
  // A log that cannot be written is told once where the sysop looks: with the terminal,
  // after it is put back (syslog has it already).
  std::string failure = log_.take_failure_note();
  if (!failure.empty() && display_) kept_.push_back(failure);
}

void PosixMachine::report(const std::string& line) {
  to_sysop(cp437_to_utf8(line), true);
}

void PosixMachine::sysop_note(std::string_view line) {
  to_sysop(cp437_to_utf8(line), true);
}

void PosixMachine::sysop_host_note(std::string_view before, std::string_view host,
                                   std::string_view after) {
  to_sysop(cp437_to_utf8(before) + std::string(host) + cp437_to_utf8(after), true);
}

// --- keyboard --------------------------------------------------------------------------

void PosixMachine::queue_key(std::uint16_t word, bool from_watcher) {
  if (word == bios_key(scan::kF12, 0)) {
    scroll_lock_ = !scroll_lock_;  // the virtual Scroll Lock key: the door never sees it
    return;
  }
  keys_.push_back({word, from_watcher});
}

void PosixMachine::pump_keys() {
  if (monitor_) {
    // A watcher's keys are the sysop's, on the same path as the local terminal's.
    monitor_->serve_now();
    for (const std::string& line : monitor_->take_reports()) report(line);
    // Only as many as the queue has room for: the rest wait in the monitor (and in the
    // watchers' sockets), none is dropped.
    std::uint16_t word;
    while (keys_.size() < MonitorServer::kMaxKeys && monitor_->pop_key(word)) queue_key(word, true);
  }
  if (display_) {
    std::uint64_t now = monotonic_ms();
    display_->read_input(decoder_, now);
    decoder_.expire(now);
    while (decoder_.has_key()) queue_key(decoder_.pop_key(), false);
  }
  // A watcher's character is chat text or nothing: one that is still waiting when the
  // door no longer chats never reaches the door (nor the caller's line).
  while (!keys_.empty() && keys_.front().from_watcher && !state().sysop_chat &&
         monitor::watcher_key_use(keys_.front().word) == monitor::KeyUse::kChatText)
    keys_.pop_front();
}

bool PosixMachine::key_waiting() {
  pump_keys();
  show_frame(false, monotonic_ms());
  deliver_interrupts();
  return !keys_.empty();
}

std::uint16_t PosixMachine::read_key() {
  uart_flush_transmit();
  present();
  for (;;) {
    pump_keys();
    if (!keys_.empty()) {
      std::uint16_t word = keys_.front().word;
      keys_.pop_front();
      return word;
    }
    deliver_interrupts();
    if (end_requested()) return 0;  // pc::read_key ends the program
    wait_for_input((monotonic_ms() / 100 + 1) * 100);
  }
}

// --- clock -------------------------------------------------------------------------------

DosTime PosixMachine::time_of_day() {
  return clock_.at(monotonic_ns() / 1000);
}

std::uint32_t PosixMachine::tick_count() {
  // 1193182 / 65536 ticks a second, from the monotonic clock.
  unsigned __int128 ns = monotonic_ns();
  return static_cast<std::uint32_t>(ns * 1193182u / (65536u * 1000000000ull));
}

std::uint64_t PosixMachine::clock_ms() {
  return monotonic_ms();
}

void PosixMachine::delay_ms(std::uint32_t ms) {
  uart_flush_transmit();
  present();
  if (ms == 0) {
    deliver_interrupts();
    return;
  }
  std::uint64_t now = monotonic_ns();
  bool chained = chain_deadline_ns_ != 0 && chain_deadline_ns_ <= now &&
                 now - chain_deadline_ns_ <= kChainSlackNs;
  std::uint64_t deadline = (chained ? chain_deadline_ns_ : now) + ms * kNsPerMs;
  chain_deadline_ns_ = deadline;
  send_pending_output(deadline);
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline / 1000000000u);
  ts.tv_nsec = static_cast<long>(deadline % 1000000000u);
  // A signal that ends the door ends the wait too.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR &&
         !end_requested()) {
  }
  deliver_interrupts();
}

// --- waiting -----------------------------------------------------------------------------

std::size_t PosixMachine::output_pending() const {
  std::size_t total = 0;
  for (const auto& line : lines_)
    if (line) total += line->output_pending();
  return total;
}

void PosixMachine::send_pending_output(std::uint64_t deadline_ns) {
  for (;;) {
    pollfd fds[4];
    SerialLine* owners[4];
    int count = 0;
    for (auto& line : lines_) {
      if (!line || line->output_fd() < 0) continue;
      owners[count] = line.get();
      fds[count++] = {line->output_fd(), POLLOUT, 0};
    }
    std::uint64_t now = monotonic_ns();
    if (count == 0 || now >= deadline_ns) return;
    timespec left;
    left.tv_sec = static_cast<time_t>((deadline_ns - now) / 1000000000u);
    left.tv_nsec = static_cast<long>((deadline_ns - now) % 1000000000u);
    int ready = ppoll(fds, static_cast<nfds_t>(count), &left, nullptr);
    if (ready < 0) {
      if (end_requested()) return;  // a signal that ends the door ends the wait too
      continue;
    }
    if (ready == 0) return;
    for (int i = 0; i < count; ++i)
      if (fds[i].revents) owners[i]->flush();
  }
}

void PosixMachine::wait_for_input(std::uint64_t deadline_ms) {
  if (!keys_.empty()) return;
  if (auto escape = decoder_.deadline(); escape && *escape < deadline_ms) deadline_ms = *escape;

  // The sysop's terminal, the watchers, and for each line its input (while its UART takes
  // bytes) and its output (while some waits for the host to take it).
  pollfd fds[1 + MonitorServer::kMaxPollFds + 2 * 4];
  SerialLine* owners[1 + MonitorServer::kMaxPollFds + 2 * 4] = {};
  int count = 0;
  int terminal_index = -1;
  if (display_ && display_->is_open()) {
    terminal_index = count;
    fds[count++] = {display_->input_fd(), POLLIN, 0};
  }
  const int first_monitor = count;
  if (monitor_) count += monitor_->poll_fds(fds + count, MonitorServer::kMaxPollFds);
  const int first_line = count;
  if (line_wake_streak_ < kLineWakeLimit) {
    for (int i = 0; i < 4; ++i) {
      SerialLine* line = lines_[i].get();
      if (!line) continue;
      int in_fd = uart_wants_input(i + 1) ? line->poll_fd() : -1;
      int out_fd = line->output_fd();
      if (in_fd >= 0) {
        owners[count] = line;
        fds[count++] = {in_fd, POLLIN, 0};
      }
      if (out_fd >= 0 && out_fd == in_fd) {
        fds[count - 1].events |= POLLOUT;
      } else if (out_fd >= 0) {
        owners[count] = line;
        fds[count++] = {out_fd, POLLOUT, 0};
      }
    }
  }

  std::uint64_t start = monotonic_ms();
  int timeout = deadline_ms > start ? static_cast<int>(deadline_ms - start) : 0;
  std::uint64_t received = uart_bytes_received();
  std::size_t pending = output_pending();
  int ready = poll(fds, static_cast<nfds_t>(count), timeout);
  if (ready < 0) return;  // a signal: the caller checks the end request
  if (ready == 0) {
    line_wake_streak_ = 0;
    return;
  }
  if (monitor_) monitor_->serve(fds + first_monitor, first_line - first_monitor);
  if (terminal_index >= 0 && (fds[terminal_index].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    note_end_reason("the sysop's terminal closed");
    request_end(0);  // the sysop's terminal is gone
  }
  // A line that woke the wait is served now: more of its output handed over, and its
  // input looked at, so that the caller's byte is taken at once, not at the next tenth.
  bool line_woke = false;
  for (int i = first_line; i < count; ++i) {
    if (!fds[i].revents) continue;
    line_woke = true;
    if (fds[i].revents & (POLLOUT | POLLERR)) owners[i]->flush();
    if (fds[i].revents & ~POLLOUT) owners[i]->look(true);
  }
  if (!line_woke) {
    line_wake_streak_ = 0;
    return;
  }
  deliver_interrupts();
  bool moved = uart_bytes_received() != received || output_pending() != pending;
  line_wake_streak_ = moved ? 0 : line_wake_streak_ + 1;
}

void PosixMachine::idle() {
  idle_block(std::numeric_limits<std::uint64_t>::max(), false);
}

void PosixMachine::idle_until(std::uint64_t deadline_ms) {
  idle_block(deadline_ms, false);
}

void PosixMachine::idle_for_key() {
  idle_block(std::numeric_limits<std::uint64_t>::max(), true);
}

void PosixMachine::idle_block(std::uint64_t deadline_ms, bool for_key) {
  uart_flush_transmit();
  // A wait for a caller who reads slowly comes many times a second in the middle of an
  // output: those get frames at the busy rate; every other wait presents everything.
  if (output_pending() > 0) {
    bells_since_message_ = 0;
    present_busy_frame();
  } else {
    present();
    // The first wait for a key with everything shown: the start is over, and its pages
    // are given back before what may be a long wait.
    if (for_key && !start_pages_released_) {
      release_start_pages();
      start_pages_released_ = true;
    }
  }
  wait_for_input(std::min((monotonic_ms() / 100 + 1) * 100, deadline_ms));
  pump_keys();
  deliver_interrupts();
}

// --- display -----------------------------------------------------------------------------

void PosixMachine::show_frame(bool force, std::uint64_t now_ms) {
  if (display_) display_->present(force);
  if (monitor_) monitor_->offer_frame(force, now_ms);
}

void PosixMachine::present() {
  bells_since_message_ = 0;
  show_frame(true, monotonic_ms());
}

void PosixMachine::present_if_due() {
  if (++offers_since_clock_ < kOffersPerClockRead) return;
  present_busy_frame();
}

void PosixMachine::present_busy_frame() {
  offers_since_clock_ = 0;
  const std::uint64_t now_ms = monotonic_ms();
  if (now_ms - last_busy_frame_ms_ < kBusyFrameMs) return;
  last_busy_frame_ms_ = now_ms;
  show_frame(false, now_ms);
}

void PosixMachine::bell() {
  ++bells_since_message_;
  if (display_) display_->bell();
  if (monitor_) monitor_->bell();
}

void PosixMachine::local_message(std::string_view line) {
  // Start-up and shell failure reports begin with two bells; in terminal mode they are
  // kept and written after the terminal is restored, so the sysop sees why the door ended.
  bool failure = bells_since_message_ >= 2 || line.substr(0, 2) == "\a\a";
  bells_since_message_ = 0;
  last_message_ = without_bells(line);
  // The log gets the report exactly: its leading bells as bells, the text in UTF-8.
  std::size_t bells = line.find_first_not_of('\a');
  if (bells == std::string_view::npos) bells = line.size();
  std::string logged = std::string(bells, '\a') + cp437_to_utf8(last_message_);
  to_sysop(logged, failure);
}

void PosixMachine::session_start(const SessionStart& s) {
  // The drop file may have handed over the caller's line (a socket): look again.
  stderr_off_limits_ = pc::stderr_off_limits(options_, display_ == nullptr);
  // The node is known: the log and the monitor whose paths wait for it open now (a log
  // that cannot be opened says so on standard error only where no screen is drawn there).
  log_.set_node(s.node, stderr_off_limits_ || (display_ && display_->is_open()));
  if (has_node_token(options_.monitor)) open_monitor(with_node(options_.monitor, s.node));
  std::string who = cp437_to_utf8(s.caller);
  std::string node = s.node > 0 ? ", node " + std::to_string(s.node) : std::string();
  bool on_line = s.com_port >= 1 && s.com_port <= 4;
  if (s.local_mode) {
    log_.log("start: local logon of " + who + node);
    return;
  }
  if (on_line) {
    log_.log("start: caller " + who + node + ", COM" + std::to_string(s.com_port) + " on " +
             options_.com_lines[s.com_port - 1] + " at " + std::to_string(s.baud_rate) + " bps");
  } else {
    log_.log("start: caller " + who + node + ", " +
             (s.baud_rate == 0 ? std::string("a local call without a line")
                               : "COM" + std::to_string(s.com_port) + " (no line) at " +
                                     std::to_string(s.baud_rate) + " bps"));
  }

  auto note = [&](const std::string& text) { to_sysop(text, true); };
  if (s.baud_rate != 0 && !on_line) {
    note("the drop file names COM" + std::to_string(s.com_port) + " for a caller at " +
         std::to_string(s.baud_rate) +
         " bps: only COM1 to COM4 have lines (--com1= to --com4=), so the door cannot reach "
         "the caller and ends at its first wait for a key");
  } else if (s.baud_rate == 0 && s.com_port == 0) {
    for (int i = 0; i < 4; ++i) {
      if (!options_.com_given[i]) continue;
      note("--com" + std::to_string(i + 1) + "=" + options_.com_lines[i] +
           " is given, but the drop file names no port (a local caller): no line is opened");
      break;
    }
  } else if (on_line && !options_.com_given[s.com_port - 1] && !isatty(STDIN_FILENO)) {
    std::string n = std::to_string(s.com_port);
    note("COM" + n + " has no --com" + n + "=, so the door opens " +
         options_.com_lines[s.com_port - 1] +
         ", this machine's own serial port; if the BBS hands the caller over another way, "
         "give --com" +
         n + "=stdio (standard input and output), --com" + n +
         "=telnet:N or fd:N (an inherited socket) or --com" + n +
         "=tcp:HOST:PORT (a port the BBS listens on); --com" + n + "=" +
         options_.com_lines[s.com_port - 1] + " says the serial port is meant");
  }
}

// --- lines and sound ---------------------------------------------------------------------

void PosixMachine::set_line_crash_bytes(int com, std::string_view bytes) {
  const SerialLine* line = com >= 1 && com <= 4 ? lines_[com - 1].get() : nullptr;
  pc::set_line_crash_bytes(line ? line->write_fd() : -1, bytes);
}

SerialLine* PosixMachine::serial_line(int com) {
  if (com < 1 || com > 4) return nullptr;
  int i = com - 1;
  if (!line_tried_[i]) {
    line_tried_[i] = true;
    std::string error;
    std::string name = "COM" + std::to_string(com) + " line " + options_.com_lines[i];
    lines_[i] = open_host_line(options_.com_lines[i], error, [this, name](const std::string& note) {
      report(name + ": " + note);
    });
    if (!lines_[i])
      report("COM" + std::to_string(com) + " line " + options_.com_lines[i] +
             " cannot be opened: " + error);
  }
  return lines_[i].get();
}

bool PosixMachine::line_named(int com) {
  return com >= 1 && com <= 4 && options_.com_given[com - 1];
}

std::string PosixMachine::offer_caller_socket(int com, int fd) {
  if (com < 1 || com > 4 || options_.com_given[com - 1] || line_tried_[com - 1]) return "";
  // Only a descriptor the BBS handed over: never the door's own log or monitor socket,
  // which were opened before the drop file was read.
  std::string problem = inherited_line_problem(fd);
  if (!problem.empty()) return problem;
  // From now on the line counts as named: the drop file named it.
  options_.com_lines[com - 1] = "telnet:" + std::to_string(fd);
  options_.com_given[com - 1] = true;
  return "";
}

// --- the shell ---------------------------------------------------------------------------

std::uint16_t PosixMachine::run_shell(const std::string& program) {
  // Without the sysop's terminal there is nobody to hand a shell to (and standard input
  // may be the caller's).
  if (!display_ || !display_->is_open()) return 5;
  uart_flush_transmit();
  present();
  display_->suspend();
  if (!last_message_.empty()) write_all(STDOUT_FILENO, "\n" + cp437_to_utf8(last_message_) + "\n");

  std::uint16_t result = 0;
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    result = 4;  // too many open files
  } else {
    ShellSignalGuard guard;
    pid_t pid = fork();
    if (pid == 0) {
      // The child: the program with an empty command line, signals at their defaults.
      // When it cannot be started, its errno comes back through the pipe.
      close(report_pipe[0]);
      reset_signals_for_child();
      close_on_exec_from(STDERR_FILENO + 1);
      char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
      execvp(program.c_str(), argv);
      int error = errno;
      ssize_t ignored = write(report_pipe[1], &error, sizeof error);
      (void)ignored;
      _exit(127);
    }
    close(report_pipe[1]);
    if (pid < 0) {
      result = 8;  // no process for it: not enough memory
    } else {
      int error = 0;
      ssize_t n;
      do {
        n = read(report_pipe[0], &error, sizeof error);
      } while (n < 0 && errno == EINTR);
      if (n == static_cast<ssize_t>(sizeof error)) result = exec_error(error);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    close(report_pipe[0]);
  }

  // A shell with job control may leave the terminal to another process group.
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != getpgrp()) {
    struct sigaction ignore = {}, saved;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &saved);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    sigaction(SIGTTOU, &saved, nullptr);
  }
  display_->resume();
  chain_deadline_ns_ = 0;
  line_wake_streak_ = 0;
  deliver_interrupts();
  return result;
}

}  // namespace pc
