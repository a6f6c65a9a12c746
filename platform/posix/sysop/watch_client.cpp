// The watcher: the monitor's client side on the sysop's terminal.
#include "platform/posix/sysop/watch_client.h"

#include <errno.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "platform/posix/machine/signals.h"
#include "platform/posix/monotonic_clock.h"
#include "platform/posix/sysop/monitor_protocol.h"
#include "platform/posix/terminal/bios_keys.h"
#include "platform/posix/terminal/terminal_display.h"

namespace pc {

namespace {

constexpr std::uint16_t kDetachKey = 3;  // Ctrl-C, as a character code
constexpr int kHelloWaitMs = 10000;

volatile sig_atomic_t stop_requested = 0;

void on_stop(int) {
  stop_requested = 1;
}

int fail(const std::string& program, const std::string& line, int code) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
  return code;
}

// What the door's stream brought; the socket's end shows as gone.
struct Incoming {
  bool hello = false;
  bool frame = false;
  bool bell = false;
  bool ended = false;
  bool gone = false;
  std::string error;
};

void read_door(int fd, monitor::Decoder& decoder, Incoming& in) {
  std::uint8_t buffer[16384];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      in.gone = true;
      return;
    }
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(n)) {
      at += decoder.feed(buffer + at, static_cast<std::size_t>(n) - at);
      if (decoder.failed()) {
        in.error = std::string("the node sent ") + decoder.error();
        in.gone = true;
        return;
      }
      monitor::Message m;
      while (decoder.next(m)) {
        switch (m.type) {
          case monitor::type::kHello:
            if (static_cast<std::uint8_t>(m.payload[0]) != monitor::kVersion ||
                static_cast<std::uint8_t>(m.payload[1]) != kColumns ||
                static_cast<std::uint8_t>(m.payload[2]) != kRows) {
              in.error = "the node speaks another version of the monitor";
              in.gone = true;
              return;
            }
            in.hello = true;
            break;
          case monitor::type::kFrame:
            monitor::decode_frame(m.payload, video());
            in.frame = true;
            break;
          case monitor::type::kBell:
            in.bell = true;
            break;
          case monitor::type::kEnd:
            in.ended = true;
            return;
        }
      }
    }
  }
}

void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the read side reports the end
    done += static_cast<std::size_t>(n);
  }
}

// The user a uid names, for the sysop: "uid 1001 (bbs)".
std::string user_text(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  if (passwd* pw = getpwuid(uid)) text += std::string(" (") + pw->pw_name + ")";
  return text;
}

bool trusted_user(uid_t uid) {
  return uid == geteuid() || uid == 0;
}

// The socket at path is the watcher's own user's or root's, and so is the process behind
// the connection: otherwise whoever could write the socket's directory may have put a
// socket of their own there, to show a screen of their making and read the sysop's keys.
// Empty when both are; otherwise why the watcher refuses.
std::string socket_problem(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "";  // connect says what is wrong
  if (!S_ISSOCK(st.st_mode)) return "it is not a socket";
  if (!trusted_user(st.st_uid))
    return "the socket belongs to " + user_text(st.st_uid) +
           ", not to you or root; watch as the door's user (sudo -u that user)";
  return "";
}

std::string peer_problem(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0)
    return std::string("cannot tell who is on the socket: ") + std::strerror(errno);
  if (!trusted_user(peer.uid))
    return "the process on the socket runs as " + user_text(peer.uid) +
           ", not as you or root; the socket is not a door of yours";
  return "";
}

void catch_stop_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int watch_node(const std::string& path, const std::string& program) {
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    return fail(program, "cannot watch " + path + ": not a socket path", 1);
  std::memcpy(addr.sun_path, path.data(), path.size());

  // Fatal signals put the terminal back; the end signals detach.
  install_signal_handlers();
  catch_stop_signals();
  unblock_end_signals();

  // Nothing is shown or sent before the socket and its peer are known to be trusted.
  if (std::string why = socket_problem(path); !why.empty())
    return fail(program, "refusing to watch " + path + ": " + why, 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    int error = errno;
    std::string why = std::strerror(error);
    if (error == ECONNREFUSED) why = "no door is running on this socket";
    if (error == ENOENT) why = "there is no socket (is the node's door running with --monitor?)";
    if (fd >= 0) close(fd);
    return fail(program, "cannot watch " + path + ": " + why, 1);
  }
  if (std::string why = peer_problem(fd); !why.empty()) {
    close(fd);
    return fail(program, "refusing to watch " + path + ": " + why, 1);
  }
  send_all(fd, monitor::encode(monitor::type::kHello,
                               std::string(1, static_cast<char>(monitor::kVersion))));

  // The door greets at once; one that closes instead has refused this user.
  monitor::Decoder decoder(true);
  Incoming in;
  for (std::uint64_t end = monotonic_ms() + kHelloWaitMs;
       !in.hello && !in.gone && !stop_requested;) {
    std::uint64_t now = monotonic_ms();
    if (now >= end) break;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(end - now)) > 0) read_door(fd, decoder, in);
  }
  if (!in.hello) {
    close(fd);
    if (stop_requested) return 0;
    if (!in.error.empty()) return fail(program, "cannot watch " + path + ": " + in.error, 1);
    return fail(program,
                "cannot watch " + path +
                    ": the node closed the connection (another user's door, or too many "
                    "watchers)",
                1);
  }

  TerminalDisplay display;
  std::string error;
  if (!display.open(error)) {
    close(fd);
    return fail(program, "watching needs a terminal: " + error, 2);
  }
  BiosKeys keys(display.meta_bit());
  bool detached = false;
  if (in.frame) display.present(true);

  while (!in.gone && !in.ended && !detached && !stop_requested) {
    std::uint64_t now = monotonic_ms();
    int timeout = 100;
    if (auto escape = keys.deadline())
      timeout = *escape > now ? static_cast<int>(*escape - now) : 0;
    pollfd fds[2] = {{display.input_fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready < 0) continue;  // a signal: the loop's test sees it
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;  // the terminal is gone

    in.frame = in.bell = false;
    if (fds[1].revents) read_door(fd, decoder, in);
    if (in.bell) display.bell();
    if (in.frame) display.present(true);

    now = monotonic_ms();
    display.read_input(keys, now);
    keys.expire(now);
    while (keys.has_key()) {
      std::uint16_t word = keys.pop_key();
      if ((word & 0xFF) == kDetachKey) {
        detached = true;
        break;
      }
      // The door applies the same rules; keys it would drop are not sent.
      if (monitor::watcher_key_use(word) != monitor::KeyUse::kRefused)
        send_all(fd, monitor::encode_key(word));
    }
  }

  display.close();
  close(fd);
  if (in.ended) return fail(program, "the door on " + path + " has ended", 0);
  if (!in.error.empty()) return fail(program, "stopped watching " + path + ": " + in.error, 1);
  if (in.gone) return fail(program, "the connection to " + path + " was lost", 1);
  return 0;
}

}  // namespace pc
