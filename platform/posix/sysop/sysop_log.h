// Where the messages meant for the sysop alone go on the host: the log that --log names
// (a file the door appends to, or syslog), standard error, or syslog when standard error
// is off limits (it may reach the caller, see platform/posix/sysop/sysop_stderr.h). Lines
// arrive in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/machine/options.h"

namespace pc {

class SysopLog {
 public:
  SysopLog() = default;
  ~SysopLog();
  SysopLog(const SysopLog&) = delete;
  SysopLog& operator=(const SysopLog&) = delete;

  // Opens the log that log_target names ("syslog", or a file opened for appending); an empty
  // log_target opens none. False, with the reason, when the file cannot be opened. A file
  // whose path holds {node} waits for set_node: until then its lines are kept, and the
  // directory it will be in must exist now.
  bool open(const std::string& log_target, std::string& error);
  bool logging() const { return file_fd_ >= 0 || syslog_ || !deferred_.empty(); }
  // The node number is known: a log waiting for it is opened and gets the kept lines. One
  // that cannot be opened then sends them, with the reason, where a message goes without a
  // log (fallback).
  void set_node(int node, bool stderr_off_limits);

  // A message or a session event into the log, when there is one. Bells are dropped.
  void log(std::string_view line);
  // Where a message goes without a log: standard error as it is (bells and all), or
  // syslog when standard error is off limits (see platform/posix/sysop/sysop_stderr.h).
  void fallback(std::string_view line, bool stderr_off_limits);
  // A message that a log takes when there is one, else the fallback.
  void message(std::string_view line, bool stderr_off_limits);
  // The first write to the log file that failed (a full disk, /dev/full) is noted once in
  // syslog, and once here for the local screen: the note, taken, then empty.
  std::string take_failure_note();

 private:
  // To syslog; where syslog cannot be reached (no /dev/log), appended to the file of
  // fallback_log_path().
  void to_syslog(std::string_view line);
  void write_failed(int error);

  std::string path_;  // the log file as --log names it
  bool failure_seen_ = false;
  std::string failure_note_;
  int file_fd_ = -1;
  bool syslog_ = false;
  bool syslog_open_ = false;
  int syslog_reachable_ = -1;      // -1 not yet tried
  int fallback_fd_ = -1;           // the file that stands in for syslog, once opened
  std::string deferred_;           // a log path with {node}, until the node is known
  std::vector<std::string> kept_;  // the lines for it meanwhile, stamped
};

// The line with its bells (BEL) taken out: a log or a screen line shows no control codes.
std::string without_bells(std::string_view line);

// The file that takes the sysop's messages when standard error is off limits and syslog
// cannot be reached (no /dev/log): /tmp/kelvaro-UID.log, UID the door's user id.
std::string fallback_log_path();

// "2026-12-25 18:00:00 kelvaro[1234]: " and the line without its bells: a line of a log file.
std::string log_file_line(std::string_view line);

// True when standard error reaches the caller: it is the same file (device and inode,
// or the same terminal device) as the descriptors of a line the options name.
bool stderr_is_callers_line(const Options& options);

}  // namespace pc
