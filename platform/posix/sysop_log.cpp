/*
 * Sends the sysop's lines to a log file, to syslog or to standard error. SysopLog::open settles
 * the target, and message uses the log when one is set and fallback otherwise. The first failed
 * write to the log file leaves a note in syslog and a copy for take_failure_note. The open file is
 * also handed to the signal code, which the destructor detaches before closing it.
 */
#include "platform/posix/sysop_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/signals.h"
#include "platform/posix/write_all.h"

namespace pc {

namespace {

std::string without_bells(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != '\a') s.push_back(c);
  return s;
}

bool same_file(const struct stat& a, const struct stat& b) {
  // A terminal can have several /dev entries with different inodes, so character devices are
  // matched by device number.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool descriptor_is(int fd, const struct stat& target) {
  struct stat st;
  return fstat(fd, &st) == 0 && same_file(st, target);
}

// The descriptor number of an "fd:N" or "telnet:N" line, -1 when it has none.
int line_descriptor(const std::string& number) {
  // Nine digits at most keep the sum below within an int: the largest is 999999999.
  if (number.empty() || number.size() > 9) return -1;
  int n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return -1;
    // "12" goes from 0 to 1, then to 1 * 10 + 2 = 12.
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

SysopLog::~SysopLog() {
  // Detached first, or a signal arriving after the close could write to a stale descriptor.
  set_signal_log(-1, 0, "");
  if (file_fd_ >= 0) close(file_fd_);
  if (syslog_open_) closelog();
}

bool SysopLog::open(const std::string& log_target, std::string& error) {
  if (log_target.empty()) return true;
  if (log_target == "syslog") {
    syslog_ = true;
    return true;
  }
  // Appended to by every node at once: each line is one write at the end of the file.
  int fd = ::open(log_target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) {
    error = "cannot open the log '" + log_target + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Opening for writing also works on a block device, for one, so the type is checked before the
  // descriptor is kept.
  if (fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    error = "the log '" + log_target + "' is not a file";
    return false;
  }
  // Set only after every check has passed, so a failed open leaves logging without a file.
  file_fd_ = fd;
  path_ = log_target;
  // An end at once (a second ending signal) writes its own end line.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  // The time zone offset is looked up here because localtime_r must not be called from a signal
  // handler.
  set_signal_log(fd, local.tm_gmtoff,
                 "kelvaro[" + std::to_string(static_cast<long>(getpid())) + "]: ");
  return true;
}

void SysopLog::write_failed(int error) {
  // Only the first failure is noted, as the flag stays set for the object's life.
  if (failure_seen_) return;
  failure_seen_ = true;
  failure_note_ = "the log " + path_ + " cannot be written (" + std::strerror(error) +
                  "): its lines are lost while that lasts; the door goes on";
  to_syslog(failure_note_);
}

std::string SysopLog::take_failure_note() {
  std::string note = std::move(failure_note_);
  // The move may leave text behind; clearing makes sure the note is handed out once.
  failure_note_.clear();
  return note;
}

void SysopLog::to_syslog(std::string_view line) {
  // openlog waits for the first line, and the flag tells the destructor whether closelog is due.
  if (!syslog_open_) {
    openlog("kelvaro", LOG_PID, LOG_USER);
    syslog_open_ = true;
  }
  // syslog needs a zero-terminated string, and "%s" keeps percent signs in the line literal.
  std::string text = without_bells(line);
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void SysopLog::log(std::string_view line) {
  if (file_fd_ >= 0) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp,
                  "%04d-%02d-%02d %02d:%02d:%02d kelvaro[%ld]: ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(getpid()));
    // Stamp, text and line end go out in one write_all call, and errno is passed on before
    // anything else can change it.
    if (!write_all(file_fd_, stamp + without_bells(line) + "\n")) write_failed(errno);
  } else if (syslog_) {
    to_syslog(line);
  }
}

void SysopLog::fallback(std::string_view line, bool stderr_is_callers) {
  // Bells are removed on the way to syslog, while standard error gets the line unchanged.
  if (stderr_is_callers)
    to_syslog(line);
  else
    write_all(STDERR_FILENO, std::string(line) + "\n");
}

void SysopLog::message(std::string_view line, bool stderr_is_callers) {
  if (logging())
    log(line);
  else
    fallback(line, stderr_is_callers);
}

bool stderr_is_callers_line(const Options& options) {
  struct stat err;
  // A closed standard error reaches nobody, so the answer is no.
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (const std::string& line : options.com_lines) {
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (line == "stdio") {
      if (descriptor_is(STDIN_FILENO, err) || descriptor_is(STDOUT_FILENO, err)) return true;
    } else if (starts("fd:") || starts("telnet:")) {
      int fd = line_descriptor(line.substr(line.find(':') + 1));
      if (fd >= 0 && descriptor_is(fd, err)) return true;
    } else if (!starts("tcp:") && !line.empty()) {
      struct stat st;
      // The path is followed through symbolic links, so a link to the caller's device is
      // recognised as well.
      if (stat(line.c_str(), &st) == 0 && same_file(st, err)) return true;
    }
  }
  return false;
}

}  // namespace pc
