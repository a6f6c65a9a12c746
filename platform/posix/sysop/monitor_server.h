// The door's side of the monitor (--monitor=PATH): a Unix socket at PATH that offers the
// local screen (video memory, status bar rows included) to the sysop's watchers and takes
// their sysop keys.
//
// Nothing here ever blocks or waits: sends are non-blocking, and a watcher that does not
// read keeps at most one message in progress; frames meant for it in the meantime are
// dropped, and the next one it gets is made from video memory as it is then. A watcher's
// input is read in bounded amounts per tenth of a second, every message is checked
// against the protocol's fixed sizes, and a watcher that breaks it is disconnected.
// Without watchers a frame offer returns at once.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/posix/sysop/monitor_protocol.h"

namespace pc {

class MonitorServer {
 public:
  static constexpr int kMaxWatchers = 8;
  static constexpr int kMaxPollFds = 1 + kMaxWatchers;
  // Keys of watchers that wait for the door at most (the BIOS keyboard buffer's size).
  // While that many wait, the watchers' sockets are not read: a paste stays in the socket
  // and arrives whole and in order as the door takes its keys, as a caller's paste does.
  static constexpr std::size_t kMaxKeys = 15;

  // Creates the socket at path, mode 0600 less the umask. Refused, with the reason, when
  // path is something else than a socket of this user, or the socket of a door that is
  // running; a socket that nobody listens on any more is replaced.
  static std::unique_ptr<MonitorServer> open(const std::string& path, std::string& error);
  ~MonitorServer();
  MonitorServer(const MonitorServer&) = delete;
  MonitorServer& operator=(const MonitorServer&) = delete;

  // The descriptors for the door's idle poll (at most kMaxPollFds): the socket for new
  // watchers, each watcher for its keys and, while a message waits for it, for room.
  int poll_fds(pollfd* fds, int room);
  // After that poll: takes new watchers and their keys, sends what waits.
  void serve(const pollfd* fds, int count);
  // The same without a blocking poll, for the door's key checks.
  void serve_now();

  // Video memory is to be shown: a frame for every watcher when it changed, at most one
  // every kFrameMs unless forced. now_ms: the monotonic clock in milliseconds (the door
  // reads it for every byte it sends anyway).
  void offer_frame(bool force, std::uint64_t now_ms);
  void bell();

  // A key that a watcher sent and the protocol's key rules let through, in order.
  bool pop_key(std::uint16_t& word);
  // Lines for the door's log (watchers refused or disconnected), taken once.
  std::vector<std::string> take_reports();

  int watchers() const { return static_cast<int>(watchers_.size()); }
  const std::string& path() const { return path_; }

  // The door ends: the last frame and the end to every watcher, then the socket is removed
  // (when the path still holds this door's socket). Safe to call more than once.
  void close();

  static constexpr std::uint64_t kFrameMs = 16;
  // Bytes a watcher may send in one tenth of a second; past that it is not read until the
  // next tenth (about 800 keys: a sysop's paste of a few KiB takes under a second).
  static constexpr std::size_t kReadBudget = 4096;

 private:
  struct Watcher {
    int fd = -1;
    monitor::Decoder decoder{false};
    std::string out;  // the message in progress and what follows it
    std::size_t sent = 0;
    bool frame_due = false;
    bool bell_due = false;
    std::size_t budget = kReadBudget;
    std::uint64_t budget_period = 0;
    bool broken = false;  // gone or disconnected: dropped after the current pass
  };

  MonitorServer() = default;
  void accept_watchers();
  void read_from(Watcher& w);
  // Bytes a watcher may be read now: what its budget leaves, and no more key messages
  // than the key queue has room for.
  std::size_t read_room(const Watcher& w) const;
  // Sends what w may take now; marks it broken when it is gone.
  void flush(Watcher& w);
  void drop_broken();
  void mark_shown();  // video memory as it is now is what the watchers get
  void note(std::string line);

  std::string path_;
  int listen_fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::vector<std::unique_ptr<Watcher>> watchers_;
  std::deque<std::uint16_t> keys_;
  std::vector<std::string> reports_;
  int reports_made_ = 0;
  Video shown_{};  // the last frame offered
  bool shown_valid_ = false;
  std::uint64_t last_frame_ms_ = 0;
};

}  // namespace pc
