// The program's signals: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL and SIGPWR end the door in order (the
// handler only records the request; the next platform call ends the program through the
// exit step, with status 0); SIGPIPE is ignored; a crash signal (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) puts the sysop's terminal back before the program dies
// of it. A second ending signal while the first is being handled ends the program at once,
// with the terminal put back, the monitor's socket removed and the end in the log file.
//
// The ending signals are blocked from the program's start (block_end_signals) until their
// handlers are in place (unblock_end_signals): one that comes meanwhile waits, then ends
// the door in order.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace pc {

void block_end_signals();
void unblock_end_signals();
void install_signal_handlers();
// SIGTERM, SIGINT or SIGHUP when one of them asked the door to end, else 0.
int last_end_signal();

// What a fatal signal writes to the terminal and the terminal modes it puts back; set
// while the display owns the terminal. The bytes are kept in a fixed buffer, so the
// handler needs no allocation.
void set_crash_restore(int fd, const std::string& bytes, const void* saved_termios);
void clear_crash_restore();
// What a fatal signal (or a second ending signal) also writes to the caller's line (fd), up
// to 64 bytes; empty bytes or fd -1 for nothing.
void set_line_crash_bytes(int fd, std::string_view bytes);
// The monitor's socket (its path, device and inode) that an end at once removes, if it is
// still the one the door made.
void set_socket_removal(const std::string& path, dev_t dev, ino_t ino);
void clear_socket_removal();
// The sysop's log file that an end at once writes its end line to (fd), the local time's
// offset from UTC in seconds, and what follows the time stamp ("kelvaro[PID]: ").
void set_signal_log(int fd, long utc_offset, const std::string& process);

// For a child program: every signal at its default, none blocked.
void reset_signals_for_child();

// While the shell runs, SIGINT and SIGQUIT from the terminal belong to it, not the door.
class ShellSignalGuard {
 public:
  ShellSignalGuard();
  ~ShellSignalGuard();
  ShellSignalGuard(const ShellSignalGuard&) = delete;
  ShellSignalGuard& operator=(const ShellSignalGuard&) = delete;

 private:
  struct ::sigaction saved_int_ {
  }, saved_quit_{};
};

}  // namespace pc
