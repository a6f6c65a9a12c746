// The test's own watcher on a door's monitor socket: it connects, reads what has come
// without waiting, and hands each whole message from the door on to its user.
#pragma once

#include <functional>
#include <string>

#include "platform/posix/sysop/monitor_protocol.h"

namespace e2e {

// A connection to the Unix stream socket at path; -1 when nobody listens there.
int connect_unix(const std::string& path);

class MonitorClient {
 public:
  explicit MonitorClient(const std::string& path) : fd(connect_unix(path)) {}
  ~MonitorClient();
  MonitorClient(const MonitorClient&) = delete;
  MonitorClient& operator=(const MonitorClient&) = delete;

  // Reads all that has come, each message to take (its payload valid during the call);
  // eof once the door has closed its end. Stops at a stream the decoder cannot read.
  void read_messages(const std::function<void(const pc::monitor::Message&)>& take);

  int fd = -1;
  bool eof = false;
  pc::monitor::Decoder decoder{true};
};

}  // namespace e2e
