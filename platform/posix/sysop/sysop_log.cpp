/*
 * Sends each line for the sysop to one of four places: a log file, syslog, a file under /tmp that
 * replaces syslog, or standard error. SysopLog::open settles the target, but a path that holds the
 * node token is only remembered, and log keeps stamped lines in memory until set_node opens the
 * real file and writes them out. The first failed write to the log file is reported through
 * to_syslog, which finds out on its first use whether a daemon listens. stderr_is_callers_line
 * stands apart from this state and compares standard error with the lines in the options.
 */
#include "platform/posix/sysop/sysop_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/lines/line_fd.h"
#include "platform/posix/machine/node_token.h"
#include "platform/posix/machine/signals.h"
#include "platform/posix/write_all.h"

namespace pc {

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  // Character devices are compared by the device they stand for, so two different /dev entries for
  // one terminal still match; anything else needs the same inode on the same file system.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool descriptor_is(int fd, const struct stat& target) {
  struct stat st;
  return fstat(fd, &st) == 0 && same_file(st, target);
}

}  // namespace

std::string without_bells(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != '\a') s.push_back(c);
  return s;
}

SysopLog::~SysopLog() {
  // The signal log is turned off before the close, so that an ending signal cannot write to a
  // descriptor number that is closed or already reused.
  set_signal_log(-1, 0, "");
  if (file_fd_ >= 0) close(file_fd_);
  if (fallback_fd_ >= 0) close(fallback_fd_);
  if (syslog_open_) closelog();
}

std::string log_file_line(std::string_view line) {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
  std::snprintf(stamp, sizeof stamp,
                "%04d-%02d-%02d %02d:%02d:%02d kelvaro[%ld]: ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(getpid()));
  return stamp + without_bells(line) + "\n";
}

namespace {

// Whether a syslog daemon listens on /dev/log (the C library's syslog drops every line
// silently when none does).
bool syslog_listens() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, "/dev/log");
  // A connect with the wrong socket type fails even when a daemon listens, so both types are tried
  // before the answer is no.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
  }
  return false;
}

// The fallback file, opened safely in a directory every user may write to: never through
// a symbolic link, and only a regular file of the door's own user.
int open_fallback_file() {
  std::string path = fallback_log_path();
  int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  struct stat st;
  // O_CREAT without O_EXCL also opens a file that was there before, so its type and owner are
  // checked. The check is on the open descriptor, not the path, so it concerns the very file that
  // will be written.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool SysopLog::open(const std::string& log_target, std::string& error) {
  if (log_target.empty()) return true;
  if (log_target == "syslog") {
    syslog_ = true;
    return true;
  }
  if (has_node_token(log_target)) {
    // The directory up to the token must be there now: a sysop who mistyped it hears of
    // it at once ("/var/log/kelvaro/" for ".../node{node}.log" and ".../{node}/door.log").
    std::string before = log_target.substr(0, log_target.find(kNodeToken));
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0: "node{node}.log" leaves
    // dir empty, and the directory check is skipped for a path relative to the current directory.
    std::string dir = before.substr(0, before.find_last_of('/') + 1);
    struct stat st;
    if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      error = "cannot open the log '" + log_target + "': the directory " + dir + " does not exist";
      return false;
    }
    // Nothing is created yet; an error in opening the file itself comes up in set_node.
    deferred_ = log_target;
    return true;
  }
  // Appended to by every node at once: each line is one write at the end of the file.
  int fd = ::open(log_target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) {
    error = "cannot open the log '" + log_target + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The open also succeeds on things such as a block device, so only regular files, pipes and
  // character devices (a terminal, /dev/null) pass.
  if (fstat(fd, &st) != 0 ||
      !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    error = "the log '" + log_target + "' is not a file";
    return false;
  }
  file_fd_ = fd;
  path_ = log_target;
  // An end at once (a second ending signal) writes its own end line.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  // The UTC offset and the prefix are worked out now because localtime_r and string building must
  // not run inside a signal handler.
  set_signal_log(fd, local.tm_gmtoff,
                 "kelvaro[" + std::to_string(static_cast<long>(getpid())) + "]: ");
  return true;
}

void SysopLog::write_failed(int error) {
  // The flag is never reset, so a disk that stays full gives one note rather than one for every
  // lost line.
  if (failure_seen_) return;
  failure_seen_ = true;
  failure_note_ = "the log " + path_ + " cannot be written (" + std::strerror(error) +
                  "): its lines are lost while that lasts; the door goes on";
  to_syslog(failure_note_);
}

std::string SysopLog::take_failure_note() {
  std::string note = std::move(failure_note_);
  // A moved-from string may hold anything, so it is cleared to make the next call return an empty
  // note.
  failure_note_.clear();
  return note;
}

void SysopLog::to_syslog(std::string_view line) {
  // The probe runs once per object and its answer stays: a daemon that starts later is not
  // noticed, and the lines keep going to the fallback file.
  if (syslog_reachable_ < 0) {
    syslog_reachable_ = syslog_listens() ? 1 : 0;
    if (!syslog_reachable_) {
      fallback_fd_ = open_fallback_file();
      if (fallback_fd_ >= 0)
        write_all(fallback_fd_,
                  log_file_line("syslog cannot be reached (no /dev/log): the messages go to " +
                                fallback_log_path()));
    }
  }
  if (!syslog_reachable_) {
    // When the fallback file could not be opened either, the line is dropped without a report.
    if (fallback_fd_ >= 0) write_all(fallback_fd_, log_file_line(line));
    return;
  }
  if (!syslog_open_) {
    openlog("kelvaro", LOG_PID, LOG_USER);
    syslog_open_ = true;
  }
  // The copy supplies the terminating zero that a string_view lacks, and the "%s" format keeps a
  // percent sign in the line from being read as a conversion.
  std::string text = without_bells(line);
  syslog(LOG_NOTICE, "%s", text.c_str());
}

void SysopLog::set_node(int node, bool stderr_off_limits) {
  if (deferred_.empty()) return;
  std::string path = with_node(deferred_, node);
  // Cleared before the open because log and logging look at deferred_ first; left set, it would
  // make later lines pile up in kept_ instead of reaching the file.
  deferred_.clear();
  std::string error;
  if (!open(path, error)) {
    fallback(error + "; its lines follow here", stderr_off_limits);
    for (const std::string& line : kept_) {
      // Takes the stamp off again: "2026-12-25 18:00:00 kelvaro[1234]: hello" becomes "hello". The
      // first "]: " is the stamp's own, so one inside the message does no harm.
      std::string text = line.substr(line.find("]: ") + 3);
      text.pop_back();  // its line end
      fallback(text, stderr_off_limits);
    }
  } else {
    for (const std::string& line : kept_) write_all(file_fd_, line);
  }
  kept_.clear();
}

void SysopLog::log(std::string_view line) {
  // Lines are stamped as they arrive, so the file later shows when each thing happened, not when
  // the node became known.
  if (!deferred_.empty()) {
    kept_.push_back(log_file_line(line));
  } else if (file_fd_ >= 0) {
    // errno is read straight after the failed write, before another call can change it.
    if (!write_all(file_fd_, log_file_line(line))) write_failed(errno);
  } else if (syslog_) {
    to_syslog(line);
  }
}

void SysopLog::fallback(std::string_view line, bool stderr_off_limits) {
  if (stderr_off_limits)
    to_syslog(line);
  else
    write_all(STDERR_FILENO, std::string(line) + "\n");
}

void SysopLog::message(std::string_view line, bool stderr_off_limits) {
  if (logging())
    log(line);
  else
    fallback(line, stderr_off_limits);
}

std::string fallback_log_path() {
  // The effective user id keeps the files of different users apart and agrees with the owner check
  // in open_fallback_file; user 1001 gets /tmp/kelvaro-1001.log.
  return "/tmp/kelvaro-" + std::to_string(geteuid()) + ".log";
}

bool stderr_is_callers_line(const Options& options) {
  struct stat err;
  // With standard error closed there is nothing to compare, and the answer is no.
  if (fstat(STDERR_FILENO, &err) != 0) return false;
  for (const std::string& line : options.com_lines) {
    auto starts = [&](const char* prefix) { return line.rfind(prefix, 0) == 0; };
    if (line == "stdio") {
      if (descriptor_is(STDIN_FILENO, err) || descriptor_is(STDOUT_FILENO, err)) return true;
    } else if (starts("fd:") || starts("telnet:")) {
      // The number is what follows the first colon: "telnet:5" gives 5.
      int fd = descriptor_number(line.substr(line.find(':') + 1));
      if (fd >= 0 && descriptor_is(fd, err)) return true;
    } else if (!starts("tcp:") && !line.empty()) {
      // What remains is taken as a device path. stat follows symbolic links, so a link to the
      // caller's terminal matches too; a "tcp:" line names no file and is passed over.
      struct stat st;
      if (stat(line.c_str(), &st) == 0 && same_file(st, err)) return true;
    }
  }
  return false;
}

}  // namespace pc
