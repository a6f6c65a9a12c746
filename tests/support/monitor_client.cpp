/*
 * Connects to a Unix socket and drains it without blocking; the decoder is a member, so its state
 * carries over from one read to the next.
 */
#include "tests/support/monitor_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace e2e {

int connect_unix(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

MonitorClient::~MonitorClient() {
  if (fd >= 0) close(fd);
}

void MonitorClient::read_messages(const std::function<void(const pc::monitor::Message&)>& take) {
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    // Zero means the peer closed; a negative result, such as nothing waiting, ends the call but
    // leaves eof alone.
    if (n == 0) eof = true;
    if (n <= 0) return;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n) && !decoder.failed();) {
      // feed reports how much it took, so complete messages are drained before the rest is
      // offered.
      at += decoder.feed(buf + at, static_cast<std::size_t>(n) - at);
      pc::monitor::Message m;
      while (decoder.next(m)) take(m);
    }
  }
}

}  // namespace e2e
