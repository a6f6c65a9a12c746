/*
 * Plays the caller's end of the line and starts, awaits and kills the door process. pump does all
 * the reading; the wait functions call it over and over, and each block runs through take, which
 * strips telnet commands and draws the rest on an emulated screen, and then through answer, which
 * sends the terminal's replies back. A Caller gets its descriptor from a Listener or from
 * start_door_on_socket and closes it itself.
 */
#include "tests/support/caller_end.h"

#ifdef KELVARO_HAVE_VTERM

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kClear = "\x1B[2J";

}  // namespace

Caller::Caller(int fd, bool telnet, Terminal terminal, bool answers)
    : fd_(fd), telnet_(telnet), terminal_(terminal), answers_(answers) {
  // pump reads until nothing is left, which on a blocking descriptor would hang.
  if (fd_ >= 0) fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Caller::~Caller() {
  hang_up();
}

void Caller::hang_up() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// wait limits only the time until the first byte; after that everything available is drained. A
// read of 0 means the door closed its end.
void Caller::pump(std::chrono::milliseconds wait) {
  if (fd_ < 0) return;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd_, buf, sizeof buf)) > 0) take(std::string_view(buf, n));
  if (n == 0) eof = true;
}

std::size_t Caller::send_some(std::string_view bytes) {
  ssize_t n = write(fd_, bytes.data(), bytes.size());
  // A full buffer and an error both count as 0 bytes sent.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void Caller::send(std::string_view bytes) {
  ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Caller::enter() {
  // Telnet sends a bare carriage return as CR NUL; the explicit length 2 keeps the NUL in the
  // string.
  send(telnet_ ? std::string("\r\0", 2) : std::string("\r"));
}

bool Caller::wait_for(std::string_view text, std::chrono::seconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (screen.shows(text)) return true;
    pump(50ms);
  }
  // One more look, for text that the last pump drew as the time ran out.
  return screen.shows(text);
}

bool Caller::wait_gone(std::string_view text, std::chrono::seconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (!screen.shows(text)) return true;
    pump(50ms);
  }
  return !screen.shows(text);
}

void Caller::take(std::string_view raw) {
  std::string data;
  for (unsigned char c : raw) {
    // The state outlasts the call, as a command may be split between reads. 255 255 gives one data
    // byte 255; 255 251 and an option byte vanish without a reply.
    switch (state_) {
      case 0:
        if (telnet_ && c == 255)
          state_ = 1;
        else
          data.push_back(static_cast<char>(c));
        break;
      case 1:  // after IAC
        if (c == 255) {
          data.push_back(static_cast<char>(c));
          state_ = 0;
        } else if (c >= 251) {
          state_ = 2;
        } else if (c == 250) {
          state_ = 3;
        } else {
          state_ = 0;
        }
        break;
      case 2:
        state_ = 0;
        break;  // the option of WILL/WONT/DO/DONT
      case 3:
        // Only 255 240 ends a subnegotiation; 255 before any other byte stays inside it.
        state_ = c == 255 ? 4 : 3;
        break;  // subnegotiation
      case 4:
        state_ = c == 240 ? 0 : 3;
        break;
    }
  }
  received += data;
  if (terminal_ != Terminal::kAnsiBbs) {
    if (terminal_ == Terminal::kVt)
      screen.feed_cp437(data);
    else
      screen.feed_utf8(data);
    answer();
    return;
  }
  // A BBS caller's terminal homes the cursor when it clears the screen, as ANSI.SYS does;
  // libvterm, a VT100, leaves it where it is.
  pending_ += data;
  // Holds back a tail that may be the start of a clear sequence, longest match first: data ending
  // in ESC [ keeps 2 bytes until more arrives. Otherwise a sequence split between reads would miss
  // the replacement.
  std::size_t keep = 0;
  for (std::size_t k = std::min<std::size_t>(3, pending_.size()); k > 0; --k) {
    if (kClear.substr(0, k) == std::string_view(pending_).substr(pending_.size() - k)) {
      keep = k;
      break;
    }
  }
  std::string ready = pending_.substr(0, pending_.size() - keep);
  pending_.erase(0, pending_.size() - keep);
  // The replacement is 7 bytes long and begins with the sequence searched for, so a smaller step
  // could find it again without end.
  for (std::size_t at = 0; (at = ready.find(kClear, at)) != std::string::npos; at += 7)
    ready.replace(at, 4, "\x1B[2J\x1B[H");
  screen.feed_cp437(ready);
  answer();
}

void Caller::answer() {
  std::string answers = screen.take_answers();
  if (answers_ && !answers.empty() && fd_ >= 0) send(answers);
}

Listener::Listener() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one at bind; getsockname then reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bound = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  listen(fd_, 1);
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
}

Listener::~Listener() {
  close(fd_);
}

// Returns -1 when nobody connects in time; otherwise the caller owns the descriptor.
int Listener::accept_one(std::chrono::seconds limit) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count() * 1000)) <= 0) return -1;
  return accept(fd_, nullptr, nullptr);
}

// Returns the exit status, or 128 plus the signal number, so 137 for SIGKILL; -1 means still
// running at the limit. A reaped pid becomes -1, which makes a later kill_process do nothing.
int wait_process(pid_t& pid, std::chrono::milliseconds limit, Caller* caller) {
  auto end = Clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Reading while waiting keeps a door that is still sending from blocking on a full socket.
    if (caller)
      caller->pump(20ms);
    else
      std::this_thread::sleep_for(20ms);
  } while (Clock::now() < end);
  return -1;
}

// The door finds its line on descriptor 3, and a relative stderr_path is taken from dir, since it
// is opened after the chdir. Exit status 9 means the chdir failed, 127 that the program could not
// be started.
pid_t start_door_on_socket(const std::string& dir, const std::vector<std::string>& argv,
                           const std::string& stderr_path, int& caller_fd) {
  int sv[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(9);
    int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    dup2(sv[1], 3);
    // This also closes the child's copy of the caller's end; with it open the door would never see
    // the caller hang up.
    for (int fd = 4; fd < 256; ++fd) close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Likewise the parent must drop the door's end, or the caller would get no end of file when the
  // door exits.
  close(sv[1]);
  caller_fd = sv[0];
  return pid;
}

void kill_process(pid_t& pid) {
  // kill with -1 would signal every process the user may signal, and with 0 the whole process
  // group.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace e2e

#endif
