// Signal handlers of the real program.
#include "platform/posix/machine/signals.h"

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/pc.h"

namespace pc {

namespace {

// Every signal whose default action would end the door without its shutdown, apart from
// the crash signals: a BBS, a supervisor or the kernel asking the door to stop (a hang-up,
// a limit on CPU time or file size, a timer nobody in the door arms, a power failure).
constexpr int kEndSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR};
// Signals of a fault in the door itself: the terminal is put back, then the signal's own
// action (a core dump) runs.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// What the handlers need, copied beforehand: each copy is written while no signal can be
// running (armed last) and only read by a handler. One instance of each, for the one run
// of the program.

// Bytes a crash writes to a descriptor: the sysop's terminal (the screen put back) or the
// caller's line.
template <std::size_t kSize>
struct CrashBytes {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  char bytes[kSize];
  std::size_t length = 0;

  // Armed with fd and as much of bytes as fits.
  void arm(int to, std::string_view text) {
    armed = 0;
    fd = to;
    length = text.size() < kSize ? text.size() : kSize;
    std::memcpy(bytes, text.data(), length);
    armed = 1;
  }
  // Written once (async-signal-safe).
  void write_now() {
    if (!armed) return;
    armed = 0;
    ssize_t ignored = write(fd, bytes, length);
    (void)ignored;
  }
};

// The sysop's terminal after a crash, with the terminal mode it had.
CrashBytes<256> terminal_restore;
termios terminal_mode;

// The caller's line after a crash.
CrashBytes<64> line_restore;

// The monitor's socket, removed by an end that cannot wait for the door's own shutdown.
struct SocketRemoval {
  volatile sig_atomic_t armed = 0;
  char path[108];
  dev_t dev = 0;
  ino_t ino = 0;
};
SocketRemoval monitor_socket;

// The sysop's log file, for the end line of an end at once: its descriptor, the local
// time's offset from UTC when it was opened, and the process's part of the line.
struct EndLine {
  volatile sig_atomic_t armed = 0;
  int fd = -1;
  long utc_offset = 0;
  char process[64];
  std::size_t process_length = 0;
};
EndLine end_line;

volatile sig_atomic_t end_signal = 0;  // the first signal that asked for the end

// Appends n in decimal, zero-padded to width, to out (async-signal-safe).
std::size_t put_number(char* out, long n, int width) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && count < 20);
  while (count < width) digits[count++] = '0';
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return static_cast<std::size_t>(count);
}

// The log's end line for an end at once, written in one write: the time stamp as the log
// writes it (from the real-time clock and the offset of the log's opening; the date by
// the days-to-civil rule), then the line. Nothing here allocates or locks.
void log_end_now(int sig) {
  if (!end_line.armed) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long t = static_cast<long>(now.tv_sec) + end_line.utc_offset;
  long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  long secs = t - days * 86400;
  long z = days + 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long day = doy - (153 * mp + 2) / 5 + 1;
  long month = mp < 10 ? mp + 3 : mp - 9;
  long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char line[256];
  std::size_t n = 0;
  auto text = [&](const char* s, std::size_t length) {
    for (std::size_t i = 0; i < length && n < sizeof line; ++i) line[n++] = s[i];
  };
  n += put_number(line + n, year, 4);
  line[n++] = '-';
  n += put_number(line + n, month, 2);
  line[n++] = '-';
  n += put_number(line + n, day, 2);
  line[n++] = ' ';
  n += put_number(line + n, secs / 3600, 2);
  line[n++] = ':';
  n += put_number(line + n, secs / 60 % 60, 2);
  line[n++] = ':';
  n += put_number(line + n, secs % 60, 2);
  line[n++] = ' ';
  text(end_line.process, end_line.process_length);
  static const char kEnd[] = "end: ended at once by signal ";
  text(kEnd, sizeof kEnd - 1);
  n += put_number(line + n, sig, 1);
  static const char kStatus[] = " (a second ending signal), exit status 0\n";
  text(kStatus, sizeof kStatus - 1);
  ssize_t ignored = write(end_line.fd, line, n);
  (void)ignored;
}

// The caller's line and the sysop's terminal put back, as far as a signal handler can.
void restore_terminal_now() {
  line_restore.write_now();
  if (!terminal_restore.armed) return;
  terminal_restore.write_now();
  tcsetattr(terminal_restore.fd, TCSANOW, &terminal_mode);
}

void remove_socket_now() {
  if (!monitor_socket.armed) return;
  monitor_socket.armed = 0;
  struct stat st;
  if (lstat(monitor_socket.path, &st) == 0 && st.st_dev == monitor_socket.dev &&
      st.st_ino == monitor_socket.ino)
    unlink(monitor_socket.path);
}

void on_end_signal(int sig) {
  if (end_signal != 0) {
    // A second ending signal while the first is being handled: the end comes now, with
    // the terminal put back and the monitor's socket gone, and no more waiting on anything.
    restore_terminal_now();
    remove_socket_now();
    log_end_now(sig);
    _exit(0);
  }
  // Only the request: the door ends at its next call into the platform.
  end_signal = sig;
  request_end(0);
}

void on_fatal_signal(int sig) {
  restore_terminal_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void end_signal_set(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
}

void set_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

int last_end_signal() {
  return end_signal;
}

void block_end_signals() {
  sigset_t set;
  end_signal_set(set);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void unblock_end_signals() {
  sigset_t set;
  end_signal_set(set);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void install_signal_handlers() {
  // No SA_RESTART: a blocking poll or sleep returns at once so the request is seen. The
  // ending signals are blocked while the handler runs, so a second one comes after the
  // first has been recorded.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_end_signal;
  end_signal_set(sa.sa_mask);
  for (int sig : kEndSignals) sigaction(sig, &sa, nullptr);
  set_handler(SIGPIPE, SIG_IGN, 0);
  for (int sig : kFatalSignals) set_handler(sig, on_fatal_signal, SA_NODEFER);
}

void set_socket_removal(const std::string& path, dev_t dev, ino_t ino) {
  monitor_socket.armed = 0;
  if (path.size() >= sizeof monitor_socket.path) return;
  std::memcpy(monitor_socket.path, path.c_str(), path.size() + 1);
  monitor_socket.dev = dev;
  monitor_socket.ino = ino;
  monitor_socket.armed = 1;
}

void clear_socket_removal() {
  monitor_socket.armed = 0;
}

void set_signal_log(int fd, long utc_offset, const std::string& process) {
  end_line.armed = 0;
  if (fd < 0 || process.size() >= sizeof end_line.process) return;
  end_line.fd = fd;
  end_line.utc_offset = utc_offset;
  std::memcpy(end_line.process, process.data(), process.size());
  end_line.process_length = process.size();
  end_line.armed = 1;
}

void set_crash_restore(int fd, const std::string& bytes, const void* saved_termios) {
  terminal_restore.armed = 0;
  std::memcpy(&terminal_mode, saved_termios, sizeof terminal_mode);
  terminal_restore.arm(fd, bytes);
}

void clear_crash_restore() {
  terminal_restore.armed = 0;
}

void set_line_crash_bytes(int fd, std::string_view bytes) {
  line_restore.armed = 0;
  if (fd < 0 || bytes.empty()) return;
  line_restore.arm(fd, bytes);
}

void reset_signals_for_child() {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

ShellSignalGuard::ShellSignalGuard() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &saved_int_);
  sigaction(SIGQUIT, &ignore, &saved_quit_);
}

ShellSignalGuard::~ShellSignalGuard() {
  sigaction(SIGINT, &saved_int_, nullptr);
  sigaction(SIGQUIT, &saved_quit_, nullptr);
}

}  // namespace pc
