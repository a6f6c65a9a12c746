// The monitor: its framing and key rules, and the door's socket with real watchers on
// it (the checks of the path, frames to a watcher that reads and to one that does not,
// keys, broken and flooding watchers, the peer's user).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/posix/sysop/monitor_protocol.h"
#include "platform/posix/sysop/monitor_server.h"
#include "tests/support/monitor_client.h"
#include "tests/support/temp_dir.h"
#include "viewer/program_state.h"

namespace {

using namespace pc::monitor;
using pc::MonitorServer;

// Every message a decoder gives for bytes fed in pieces of piece bytes.
struct Decoded {
  std::vector<std::pair<std::uint8_t, std::string>> messages;
  bool failed = false;
};
Decoded decode(const std::string& bytes, bool from_door, std::size_t piece) {
  Decoder d(from_door);
  Decoded r;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size() && !d.failed();) {
    std::size_t n = std::min(piece, bytes.size() - at);
    std::size_t took = d.feed(data + at, n);
    at += took;
    Message m;
    while (d.next(m)) r.messages.emplace_back(m.type, std::string(m.payload));
    if (took == 0 && !d.failed()) break;  // cannot happen: the decoder always takes bytes
  }
  r.failed = d.failed();
  return r;
}

TEST(MonitorProtocol, MessagesComeWholeHoweverTheBytesArrive) {
  pc::Video v;
  for (int i = 0; i < pc::kVideoBytes; ++i) v.memory[i] = static_cast<std::uint8_t>(i * 7);
  v.cursor_col = 12;
  v.cursor_row = 23;
  v.cursor_shape = 0x2607;
  const std::string stream = encode_hello() + encode_frame(v) + encode(type::kBell, {}) +
                             encode_frame(v) + encode(type::kEnd, {});
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4006}, stream.size()}) {
    SCOPED_TRACE(piece);
    Decoded r = decode(stream, true, piece);
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.messages.size(), 5u);
    EXPECT_EQ(r.messages[0].first, type::kHello);
    EXPECT_EQ(r.messages[0].second, std::string("\x01\x50\x19"));
    EXPECT_EQ(r.messages[2].first, type::kBell);
    EXPECT_EQ(r.messages[4].first, type::kEnd);
    pc::Video back;
    decode_frame(r.messages[3].second, back);
    EXPECT_EQ(back.memory, v.memory);
    EXPECT_EQ(back.cursor_col, 12);
    EXPECT_EQ(back.cursor_row, 23);
    EXPECT_EQ(back.cursor_shape, 0x2607);
  }
  Decoded keys = decode(encode_key(0x4100) + encode_key(0x1E61), false, 1);
  ASSERT_EQ(keys.messages.size(), 2u);
  EXPECT_EQ(keys.messages[1].second, std::string("\x1E\x61"));
}

TEST(MonitorProtocol, BrokenStreamsFailAtTheirHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    bool from_door;
  } cases[] = {
      {"a huge frame asked of the door", std::string("F\xFF\xFF", 3), false},
      {"a key with a long payload", std::string("K\x10\x00", 3), false},
      {"a key one byte short", std::string("K\x00\x01x", 4), false},
      {"a frame sent to the door", encode_frame(pc::Video{}), false},
      {"an unknown type", std::string("Z\x00\x00", 3), false},
      {"a NUL header", std::string(3, '\0'), false},
      {"a key sent to a watcher", encode_key(0x4100), true},
      {"a frame one byte long", std::string("F\x0F\xA5", 3), true},
      {"a hello of the door's size at the door", encode_hello(), false},
  };
  for (const Case& c : cases) {
    Decoded r = decode(c.bytes, c.from_door, 1);
    EXPECT_TRUE(r.failed) << c.name;
    EXPECT_TRUE(r.messages.empty()) << c.name;
  }
  // After a failure nothing more is taken.
  Decoder d(false);
  const std::uint8_t junk[] = {'Z', 0, 0, 'K', 0, 2, 0x41, 0};
  d.feed(junk, sizeof junk);
  Message m;
  EXPECT_TRUE(d.failed());
  EXPECT_EQ(d.feed(junk + 3, 5), 0u);
  EXPECT_FALSE(d.next(m));
}

TEST(MonitorProtocol, WatcherKeysAreSysopCommandsOrChatText) {
  struct Case {
    std::uint16_t word;
    KeyUse use;
  } cases[] = {
      {pc::bios_key(pc::scan::kF6, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kF7, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kF9, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kF10, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kHome, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kF12, 0), KeyUse::kCommand},
      {pc::bios_key(pc::scan::kAltD, 0), KeyUse::kRefused},  // no shell for a watcher
      {pc::bios_key(pc::scan::kF1, 0), KeyUse::kRefused},
      {pc::bios_key(pc::scan::kUp, 0), KeyUse::kRefused},
      {pc::bios_key(0x1E, 'a'), KeyUse::kChatText},
      {pc::bios_key(0, 0xE1), KeyUse::kChatText},  // a code page 437 letter
      {pc::bios_key(0x1C, 13), KeyUse::kChatText},
      {pc::bios_key(0x0E, 8), KeyUse::kChatText},
      {pc::bios_key(0x01, 27), KeyUse::kChatText},  // ends chat
      {pc::bios_key(0x2E, 3), KeyUse::kRefused},    // control codes never
      {pc::bios_key(0x0F, 9), KeyUse::kRefused},
      {pc::bios_key(0, 0x7F), KeyUse::kRefused},
  };
  for (const Case& c : cases) EXPECT_EQ(watcher_key_use(c.word), c.use) << std::hex << c.word;
}

// --- the door's socket ---------------------------------------------------------------------

// A socket file that nobody listens on: what a killed door leaves.
void make_stale_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

// The door's side served until pred holds or about two seconds passed.
template <typename Pred>
bool serve_until(MonitorServer& server, Pred pred) {
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    pollfd fds[MonitorServer::kMaxPollFds];
    int n = server.poll_fds(fds, MonitorServer::kMaxPollFds);
    if (poll(fds, static_cast<nfds_t>(n), 10) > 0) server.serve(fds, n);
  }
  return pred();
}

// A watcher of the test's own: reads the door's messages.
struct RawWatcher : e2e::MonitorClient {
  std::vector<std::pair<std::uint8_t, std::string>> got;
  using MonitorClient::MonitorClient;
  void read_now() {
    read_messages([&](const Message& m) { got.emplace_back(m.type, std::string(m.payload)); });
  }
  void send_bytes(const std::string& bytes) const {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  int frames() const {
    int n = 0;
    for (auto& m : got) n += m.first == type::kFrame;
    return n;
  }
  std::string last_frame() const {
    for (auto it = got.rbegin(); it != got.rend(); ++it)
      if (it->first == type::kFrame) return it->second;
    return {};
  }
};

class MonitorSocket : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  std::unique_ptr<MonitorServer> open(std::string* error = nullptr) {
    std::string e;
    auto server = MonitorServer::open(path, e);
    if (error) *error = e;
    return server;
  }
  TempDir dir{"monitor"};
  std::string path = dir.at("node1.sock");
};

TEST_F(MonitorSocket, ModeIsOwnerOnlyLessTheUmaskAndTheSocketGoesAtTheEnd) {
  struct Case {
    mode_t umask_value;
    mode_t mode;
  } cases[] = {{0022, 0600}, {0, 0600}, {0077, 0600}, {0277, 0400}};
  for (const Case& c : cases) {
    mode_t old = umask(c.umask_value);
    auto server = open();
    umask(old);
    ASSERT_TRUE(server) << std::oct << c.umask_value;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.umask_value;
    EXPECT_EQ(st.st_uid, geteuid());
    server->close();
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket stays after the end";
  }
  EXPECT_EQ(umask(0022), 0022u) << "the umask came back";
}

TEST_F(MonitorSocket, PathsThatAreNotThisDoorsToTakeAreRefused) {
  std::string error;
  // A file of another kind is left as it is.
  dir.write("node1.sock", "the sysop's notes");
  EXPECT_FALSE(open(&error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  unlink(path.c_str());
  // So is a symbolic link, even to a socket.
  std::string target = dir.at("elsewhere.sock");
  make_stale_socket(target);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_FALSE(open(&error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  unlink(path.c_str());
  // A running door's socket: another node is there.
  auto first = open();
  ASSERT_TRUE(first);
  EXPECT_FALSE(open(&error));
  EXPECT_NE(error.find("another node is there"), std::string::npos) << error;
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << "the running door's socket was removed";
  first->close();
  // A path too long for a socket.
  std::string saved = path;
  path = dir.at(std::string(120, 'x'));
  EXPECT_FALSE(open(&error));
  path = saved;
  // A socket of another user (the test must be root to make one).
  if (geteuid() == 0) {
    make_stale_socket(path);
    ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(open(&error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
  }
}

TEST_F(MonitorSocket, AStaleSocketIsReplacedAndATakenOverPathIsNotRemoved) {
  make_stale_socket(path);
  auto server = open();
  ASSERT_TRUE(server);
  RawWatcher w(path);
  ASSERT_GE(w.fd, 0);
  EXPECT_TRUE(serve_until(*server, [&] { return server->watchers() == 1; }));
  // Another door takes the path over (its sysop removed this one's socket): this door's
  // end leaves the newcomer's socket alone.
  unlink(path.c_str());
  make_stale_socket(path);
  server->close();
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0);
}

TEST_F(MonitorSocket, AWatcherGetsTheScreenAndTheSysopKeysComeThrough) {
  auto server = open();
  ASSERT_TRUE(server);
  pc::video_memory()[0] = 'A';
  RawWatcher w(path);
  ASSERT_TRUE(serve_until(*server, [&] { return server->watchers() == 1; }));
  w.read_now();
  ASSERT_GE(w.got.size(), 2u);
  EXPECT_EQ(w.got[0].first, type::kHello);
  ASSERT_EQ(w.frames(), 1);
  EXPECT_EQ(w.last_frame()[4], 'A');

  // Changes go out as frames; an offer with nothing new sends nothing.
  pc::video_memory()[2] = 'B';
  pc::video().cursor_col = 40;
  server->offer_frame(true, 0);
  server->offer_frame(true, 0);
  server->bell();
  w.read_now();
  EXPECT_EQ(w.frames(), 2);
  EXPECT_EQ(w.last_frame()[6], 'B');
  EXPECT_EQ(w.last_frame()[0], 40);
  EXPECT_EQ(w.got.back().first, type::kBell);

  // Keys: commands and characters pass; Alt+D, F1 and control codes are dropped.
  w.send_bytes(encode(type::kHello, std::string(1, static_cast<char>(kVersion))));
  for (std::uint16_t word : {0x4100, 0x2000, 0x3B00, 0x1E61, 0x2E03, 0x4400})
    w.send_bytes(encode_key(word));
  std::vector<std::uint16_t> keys;
  serve_until(*server, [&] {
    std::uint16_t k;
    while (server->pop_key(k)) keys.push_back(k);
    return keys.size() >= 3;
  });
  EXPECT_EQ(keys, (std::vector<std::uint16_t>{0x4100, 0x1E61, 0x4400}));

  // The end: the last screen, then the end message, then the connection closes.
  pc::video_memory()[4] = 'Z';
  server->close();
  w.read_now();
  EXPECT_EQ(w.last_frame()[8], 'Z');
  EXPECT_EQ(w.got.back().first, type::kEnd);
  EXPECT_TRUE(w.eof);
}

TEST_F(MonitorSocket, AWatcherThatStopsReadingNeverHoldsTheDoorAndGetsTheNewestFrame) {
  auto server = open();
  ASSERT_TRUE(server);
  RawWatcher stalled(path), reading(path);
  int small = 4096;
  setsockopt(stalled.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(serve_until(*server, [&] { return server->watchers() == 2; }));
  // Thousands of frames while one watcher reads nothing: every offer returns (the test
  // would hang otherwise) and the reading watcher gets frames meanwhile.
  for (int i = 0; i < 3000; ++i) {
    pc::video_memory()[0] = static_cast<std::uint8_t>(i);
    pc::video_memory()[1] = static_cast<std::uint8_t>(i >> 8);
    server->offer_frame(true, 0);
    if (i % 100 == 0) reading.read_now();
  }
  reading.read_now();
  EXPECT_GT(reading.frames(), 25);
  EXPECT_EQ(server->watchers(), 2);
  // The stalled watcher reads at last: whole messages, far fewer frames than were
  // offered, and the screen as it is now.
  std::string now(reinterpret_cast<const char*>(pc::video_memory()), pc::kVideoBytes);
  ASSERT_TRUE(serve_until(*server, [&] {
    stalled.read_now();
    return stalled.last_frame().substr(4) == now;
  }));
  EXPECT_FALSE(stalled.decoder.failed());
  EXPECT_LT(stalled.frames(), 1000);
}

TEST_F(MonitorSocket, BrokenAndFloodingWatchersCannotHurtTheDoor) {
  auto server = open();
  ASSERT_TRUE(server);
  RawWatcher garbage(path), huge(path), flood(path), polite(path);
  ASSERT_TRUE(serve_until(*server, [&] { return server->watchers() == 4; }));
  garbage.send_bytes("\x17\x99random bytes of a broken watcher");
  huge.send_bytes(std::string("F\xFF\xFF", 3));
  // A flood of valid F7 keys, far more than the keyboard buffer holds.
  std::string keys;
  for (int i = 0; i < 2000; ++i) keys += encode_key(0x4100);
  ASSERT_EQ(send(flood.fd, keys.data(), keys.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(keys.size()));
  ASSERT_TRUE(serve_until(*server, [&] { return server->watchers() == 2; }));
  garbage.read_now();
  huge.read_now();
  EXPECT_TRUE(garbage.eof);
  EXPECT_TRUE(huge.eof);
  // The flood: at most the keyboard buffer's keys wait, and its input is read in bounded
  // amounts (a tenth of a second reads at most the budget).
  int waiting = 0;
  std::uint16_t k;
  while (server->pop_key(k)) ++waiting;
  EXPECT_LE(waiting, static_cast<int>(MonitorServer::kMaxKeys));
  EXPECT_GT(waiting, 0);
  auto reports = server->take_reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("disconnected a watcher"), std::string::npos) << reports[0];
  // The others are still served.
  polite.send_bytes(encode_key(0x4300));
  EXPECT_TRUE(serve_until(*server, [&] {
    std::uint16_t key;
    while (server->pop_key(key))
      if (key == 0x4300) return true;
    return false;
  }));
}

TEST_F(MonitorSocket, WatchersOfAnotherUserAreClosedAtOnce) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to connect as another user (run the tests as root)";
  auto server = open();
  ASSERT_TRUE(server);
  // The sysop widened the socket's mode by hand: the door still checks who connects.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  int result_pipe[2];
  ASSERT_EQ(pipe(result_pipe), 0);
  pid_t child = fork();
  if (child == 0) {
    close(result_pipe[0]);
    char verdict = 'x';
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      int fd = e2e::connect_unix(path);
      if (fd < 0) {
        verdict = 'c';  // could not connect at all
      } else {
        char buf[64];
        ssize_t n = read(fd, buf, sizeof buf);  // the door's first word, or the end
        verdict = n == 0 ? 'E' : 'R';
      }
    }
    ssize_t ignored = write(result_pipe[1], &verdict, 1);
    (void)ignored;
    _exit(0);
  }
  close(result_pipe[1]);
  char verdict = 0;
  serve_until(*server, [&] {
    pollfd p = {result_pipe[0], POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  });
  ASSERT_EQ(read(result_pipe[0], &verdict, 1), 1);
  close(result_pipe[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(verdict, 'E') << "the other user's watcher got something";
  EXPECT_EQ(server->watchers(), 0);
  auto reports = server->take_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("uid 65534"), std::string::npos) << reports[0];
}

}  // namespace
