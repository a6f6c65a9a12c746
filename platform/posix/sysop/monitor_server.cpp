// The monitor socket of the door: creation and its checks, watchers, frames and keys.
#include "platform/posix/sysop/monitor_server.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/posix/machine/signals.h"
#include "platform/posix/monotonic_clock.h"

namespace pc {

namespace {

// Reports of refused or broken watchers that reach the log; a local user who keeps
// connecting must not fill it.
constexpr int kMaxReports = 20;
constexpr std::uint64_t kBudgetPeriodMs = 100;
// A key message: its header and the key word.
constexpr std::size_t kKeyMessageBytes = monitor::kHeaderBytes + 2;

bool socket_address(const std::string& path, sockaddr_un& addr, std::string& error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    error = "a socket path has 1 to " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
    return false;
  }
  if (path.find('\0') != std::string::npos) {
    error = "the path holds a NUL byte";
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Whether a door listens on the socket at addr: a connection is taken (or the queue of
// connections is full). Non-blocking, so a busy door never holds this one up.
enum class Probe { kLive, kStale, kUnknown };
Probe probe(const sockaddr_un& addr, std::string& error) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return Probe::kUnknown;
  }
  int r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int e = errno;
  ::close(fd);
  if (r == 0 || e == EAGAIN || e == EINPROGRESS) return Probe::kLive;
  if (e == ECONNREFUSED) return Probe::kStale;
  error = std::strerror(e);
  return Probe::kUnknown;
}

}  // namespace

std::unique_ptr<MonitorServer> MonitorServer::open(const std::string& path, std::string& error) {
  sockaddr_un addr;
  if (!socket_address(path, addr, error)) return nullptr;

  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "it exists and is not a socket; it is left alone";
      return nullptr;
    }
    if (st.st_uid != geteuid()) {
      error = "it is a socket of another user (uid " + std::to_string(st.st_uid) +
              "); it is left alone";
      return nullptr;
    }
    std::string why;
    switch (probe(addr, why)) {
      case Probe::kLive:
        error = "another node is there: a door is running on this socket";
        return nullptr;
      case Probe::kUnknown:
        error = "cannot tell whether a door is running on this socket: " + why;
        return nullptr;
      case Probe::kStale:
        // Left by a door that ended without removing it (killed): replaced.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
          error = std::string("cannot replace the old socket: ") + std::strerror(errno);
          return nullptr;
        }
        break;
    }
  } else if (errno != ENOENT) {
    error = std::strerror(errno);
    return nullptr;
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  // The socket file gets 0777 less the umask: with the group's and others' bits added to
  // the umask it is 0600 at most, and narrower where the umask says so.
  mode_t old_mask = umask(0);
  umask(old_mask | 0177);
  int r = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int e = errno;
  umask(old_mask);
  if (r != 0) {
    ::close(fd);
    error = e == EADDRINUSE ? "another node is there: the socket was made meanwhile"
                            : std::string(std::strerror(e));
    return nullptr;
  }
  if (listen(fd, kMaxWatchers) != 0 || lstat(path.c_str(), &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    unlink(path.c_str());
    return nullptr;
  }

  std::unique_ptr<MonitorServer> server(new MonitorServer);
  server->path_ = path;
  server->listen_fd_ = fd;
  server->dev_ = st.st_dev;
  server->ino_ = st.st_ino;
  set_socket_removal(path, st.st_dev, st.st_ino);
  return server;
}

MonitorServer::~MonitorServer() {
  close();
}

void MonitorServer::note(std::string line) {
  if (reports_made_ >= kMaxReports) return;
  if (++reports_made_ == kMaxReports) line += " (further monitor reports are left out)";
  reports_.push_back("monitor " + path_ + ": " + line);
}

std::vector<std::string> MonitorServer::take_reports() {
  std::vector<std::string> r;
  r.swap(reports_);
  return r;
}

void MonitorServer::accept_watchers() {
  if (listen_fd_ < 0) return;
  // A bounded number per pass: a local program that keeps connecting cannot hold the
  // door here.
  for (int i = 0; i < kMaxWatchers + 2; ++i) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
      ::close(fd);
      continue;
    }
    if (cred.uid != geteuid() && cred.uid != 0) {
      ::close(fd);  // at once: not a word to another user
      note("refused a watcher of uid " + std::to_string(cred.uid) + " (pid " +
           std::to_string(cred.pid) + ")");
      continue;
    }
    if (watchers_.size() >= static_cast<std::size_t>(kMaxWatchers)) {
      ::close(fd);
      note("refused a watcher: " + std::to_string(kMaxWatchers) + " are watching already");
      continue;
    }
    auto w = std::make_unique<Watcher>();
    w->fd = fd;
    w->out = monitor::encode_hello();
    w->budget_period = monotonic_ms() / kBudgetPeriodMs;
    watchers_.push_back(std::move(w));
    // The newcomer's first frame is the screen as it is; every watcher gets that one, so
    // that the next offer can compare with what all of them have.
    mark_shown();
    for (auto& each : watchers_) {
      each->frame_due = true;
      flush(*each);
    }
  }
  drop_broken();
}

std::size_t MonitorServer::read_room(const Watcher& w) const {
  std::size_t budget = w.budget_period == monotonic_ms() / kBudgetPeriodMs ? w.budget : kReadBudget;
  std::size_t keys = keys_.size() < kMaxKeys ? kMaxKeys - keys_.size() : 0;
  return std::min(budget, keys * kKeyMessageBytes);
}

void MonitorServer::read_from(Watcher& w) {
  std::uint64_t period = monotonic_ms() / kBudgetPeriodMs;
  if (period != w.budget_period) {
    w.budget_period = period;
    w.budget = kReadBudget;
  }
  for (std::size_t room; (room = read_room(w)) > 0 && !w.broken;) {
    std::uint8_t buffer[kReadBudget];
    ssize_t n = recv(w.fd, buffer, room, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      w.broken = true;  // the watcher left (or its connection broke)
      return;
    }
    w.budget -= static_cast<std::size_t>(n);
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(n)) {
      at += w.decoder.feed(buffer + at, static_cast<std::size_t>(n) - at);
      if (w.decoder.failed()) {
        note(std::string("disconnected a watcher that sent ") + w.decoder.error());
        w.broken = true;
        return;
      }
      monitor::Message m;
      while (w.decoder.next(m)) {
        if (m.type == monitor::type::kHello) {
          if (static_cast<std::uint8_t>(m.payload[0]) != monitor::kVersion) {
            note("disconnected a watcher of protocol version " +
                 std::to_string(static_cast<std::uint8_t>(m.payload[0])));
            w.broken = true;
            return;
          }
        } else if (m.type == monitor::type::kKey) {
          auto word = static_cast<std::uint16_t>(static_cast<std::uint8_t>(m.payload[0]) << 8 |
                                                 static_cast<std::uint8_t>(m.payload[1]));
          // Never more than the room read_room gave: no key is dropped.
          if (monitor::watcher_key_use(word) != monitor::KeyUse::kRefused) keys_.push_back(word);
        }
      }
    }
  }
}

void MonitorServer::flush(Watcher& w) {
  while (!w.broken) {
    if (w.sent == w.out.size()) {
      w.out.clear();
      w.sent = 0;
      if (w.bell_due) {
        w.bell_due = false;
        w.out = monitor::encode(monitor::type::kBell, {});
      } else if (w.frame_due) {
        // Made now, from video memory as it is now: the newest frame wins.
        w.frame_due = false;
        w.out = monitor::encode_frame(video());
      } else {
        return;
      }
    }
    ssize_t n =
        send(w.fd, w.out.data() + w.sent, w.out.size() - w.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // it is not reading
    if (n <= 0) {
      w.broken = true;
      return;
    }
    w.sent += static_cast<std::size_t>(n);
  }
}

void MonitorServer::drop_broken() {
  for (std::size_t i = 0; i < watchers_.size();) {
    if (watchers_[i]->broken) {
      ::close(watchers_[i]->fd);
      watchers_.erase(watchers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

int MonitorServer::poll_fds(pollfd* fds, int room) {
  int count = 0;
  if (listen_fd_ < 0 || room <= 0) return 0;
  fds[count++] = {listen_fd_, POLLIN, 0};
  for (auto& w : watchers_) {
    if (count >= room) break;
    short events = 0;
    if (read_room(*w) > 0) events |= POLLIN;
    if (w->sent < w->out.size() || w->frame_due || w->bell_due) events |= POLLOUT;
    // Even without events the poll reports a watcher that hung up.
    fds[count++] = {w->fd, events, 0};
  }
  return count;
}

void MonitorServer::serve(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == listen_fd_) {
      accept_watchers();
      continue;
    }
    for (auto& w : watchers_) {
      if (w->fd != fds[i].fd) continue;
      if (fds[i].revents & POLLIN) read_from(*w);
      // A watcher that hung up is dropped now, whatever its budget: the poll would keep
      // reporting it.
      if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) w->broken = true;
      if (fds[i].revents & POLLOUT) flush(*w);
      break;
    }
  }
  drop_broken();
}

void MonitorServer::serve_now() {
  pollfd fds[kMaxPollFds];
  int count = poll_fds(fds, kMaxPollFds);
  if (count > 0 && poll(fds, static_cast<nfds_t>(count), 0) > 0) serve(fds, count);
}

void MonitorServer::mark_shown() {
  const Video& v = video();
  shown_.memory = v.memory;
  shown_.cursor_col = v.cursor_col;
  shown_.cursor_row = v.cursor_row;
  shown_.cursor_shape = v.cursor_shape;
  shown_valid_ = true;
}

void MonitorServer::offer_frame(bool force, std::uint64_t now) {
  if (watchers_.empty()) return;
  if (!force && shown_valid_ && now - last_frame_ms_ < kFrameMs) return;
  const Video& v = video();
  if (shown_valid_ && v.cursor_col == shown_.cursor_col && v.cursor_row == shown_.cursor_row &&
      v.cursor_shape == shown_.cursor_shape && v.memory == shown_.memory)
    return;
  last_frame_ms_ = now;
  mark_shown();
  for (auto& w : watchers_) {
    w->frame_due = true;
    flush(*w);
  }
  drop_broken();
}

void MonitorServer::bell() {
  for (auto& w : watchers_) {
    w->bell_due = true;
    flush(*w);
  }
  drop_broken();
}

bool MonitorServer::pop_key(std::uint16_t& word) {
  if (keys_.empty()) return false;
  word = keys_.front();
  keys_.pop_front();
  return true;
}

void MonitorServer::close() {
  if (listen_fd_ < 0) return;
  for (auto& w : watchers_) {
    // The last screen (the sign-off) and the end, as far as each watcher takes them now.
    w->frame_due = true;
    flush(*w);
    if (!w->broken && w->sent == w->out.size()) {
      w->out = monitor::encode(monitor::type::kEnd, {});
      w->sent = 0;
      flush(*w);
    }
    ::close(w->fd);
  }
  watchers_.clear();
  ::close(listen_fd_);
  listen_fd_ = -1;
  clear_socket_removal();
  // Only this door's socket: a path that another door has taken over meanwhile stays.
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
    unlink(path_.c_str());
}

}  // namespace pc
