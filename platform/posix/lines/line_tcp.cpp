/*
 * Splits the address into host and port, resolves it and tries the results in order until one
 * connects. Each attempt runs on a temporarily nonblocking socket so that it can be given a time
 * limit. The connected socket goes to an FdLine that owns it, and a failed connection reports the
 * errno of the last address tried.
 */
#include "platform/posix/lines/line_tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/lines/line_fd.h"

namespace pc {

namespace {

constexpr int kConnectTimeoutMs = 10000;

// One connection attempt, bounded in time; the socket or -1 with errno set.
int connect_to(const addrinfo& ai) {
  int fd = socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, ai.ai_addr, ai.ai_addrlen) < 0) {
    if (errno != EINPROGRESS) {
      // close may change errno, so the cause is kept across it.
      int e = errno;
      close(fd);
      errno = e;
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, kConnectTimeoutMs);
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (r <= 0) {
      so_error = r == 0 ? ETIMEDOUT : errno;
    } else {
      // A poll that returns means only that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    }
    if (so_error != 0) {
      close(fd);
      errno = so_error;
      return -1;
    }
  }
  fcntl(fd, F_SETFL, flags);
  return fd;
}

}  // namespace

std::unique_ptr<SerialLine> open_tcp_line(const std::string& address, std::string& error) {
  std::string host, port;
  // The last colon is the separator, so those inside a bracketed IPv6 host stay with the host.
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
    error = "a TCP line is tcp:HOST:PORT, not tcp:" + address;
    return nullptr;
  }
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list); rc != 0) {
    error = "cannot find " + address + ": " + gai_strerror(rc);
    return nullptr;
  }
  int fd = -1;
  int last_errno = 0;
  // The time limit holds for each address: three that never answer take about 30 seconds.
  for (addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = connect_to(*ai);
    if (fd < 0) last_errno = errno;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    error = "cannot connect to " + address + ": " + std::strerror(last_errno);
    return nullptr;
  }
  return std::make_unique<FdLine>(fd, fd, true);
}

}  // namespace pc
