// Signal handlers of the real program.
#include "platform/posix/signals.h"

#include <signal.h>
#include <termios.h>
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

// The crash restore: written once while no signal can be running, read by the handler.
volatile sig_atomic_t crash_armed = 0;
int crash_fd = -1;
char crash_bytes[256];
std::size_t crash_length = 0;
termios crash_termios;

// The caller's line: written once while no signal can be running, read by the handler.
volatile sig_atomic_t line_crash_armed = 0;
int line_crash_fd = -1;
char line_crash_bytes[64];
std::size_t line_crash_length = 0;

volatile sig_atomic_t end_signal = 0;  // the first signal that asked for the end

void on_end_signal(int sig) {
  // Only the request: the door ends at its next call into the platform.
  if (end_signal == 0) end_signal = sig;
  request_end(0);
}

void on_fatal_signal(int sig) {
  if (line_crash_armed) {
    line_crash_armed = 0;
    ssize_t ignored = write(line_crash_fd, line_crash_bytes, line_crash_length);
    (void)ignored;
  }
  if (crash_armed) {
    crash_armed = 0;
    ssize_t ignored = write(crash_fd, crash_bytes, crash_length);
    (void)ignored;
    tcsetattr(crash_fd, TCSANOW, &crash_termios);
  }
  signal(sig, SIG_DFL);
  raise(sig);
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

void install_signal_handlers() {
  // No SA_RESTART: a blocking poll or sleep returns at once so the request is seen.
  for (int sig : kEndSignals) set_handler(sig, on_end_signal, 0);
  set_handler(SIGPIPE, SIG_IGN, 0);
  for (int sig : kFatalSignals) set_handler(sig, on_fatal_signal, SA_NODEFER);
}

void set_crash_restore(int fd, const std::string& bytes, const void* saved_termios) {
  crash_armed = 0;
  crash_fd = fd;
  crash_length = bytes.size() < sizeof crash_bytes ? bytes.size() : sizeof crash_bytes;
  std::memcpy(crash_bytes, bytes.data(), crash_length);
  std::memcpy(&crash_termios, saved_termios, sizeof crash_termios);
  crash_armed = 1;
}

void clear_crash_restore() {
  crash_armed = 0;
}

void set_line_crash_bytes(int fd, std::string_view bytes) {
  line_crash_armed = 0;
  if (fd < 0 || bytes.empty()) return;
  line_crash_fd = fd;
  line_crash_length =
      bytes.size() < sizeof line_crash_bytes ? bytes.size() : sizeof line_crash_bytes;
  std::memcpy(line_crash_bytes, bytes.data(), line_crash_length);
  line_crash_armed = 1;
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
