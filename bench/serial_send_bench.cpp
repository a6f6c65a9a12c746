// The caller's send path over a socket: 1 MiB of ANSI art through com_send, the virtual
// UART and the raw socket line, against `cat` of the same file into the same kind of
// socket (without cat's start); and the time from a caller's byte arriving to the door's
// answer.
//
//   build-serial/serial_send_bench --benchmark_counters_tabular=true
//
// SendThroughDriverHostClock is the same with the tick count read from the host's clock,
// as in the real program; SendRunsThroughDriver hands the driver runs (com_write), as the
// caller-terminal writer does, in place of one call per byte. SendThroughDriver and CatIntoSocket
// report bytes per second and CPU time per KiB (of this process, the reader thread included, or of
// cat and the reader); their ratio is the cost of the byte-at-a-time design with gathered writes.
// Targets: SendThroughDriver at most 20 us of CPU per KiB and at most 8 times CatIntoSocket's in
// the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "door/serial.h"
#include "platform/devices.h"
#include "platform/posix/lines/line_fd.h"
#include "tests/support/door_machine.h"

namespace {

constexpr std::size_t kFileBytes = 1 << 20;

// A 1 MiB ANSI file: colour changes, cursor moves, block characters and CR LF lines.
const std::string& ansi_file() {
  static const std::string art = [] {
    std::string s;
    std::mt19937 rng(7);
    const char* blocks = "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2 ";
    while (s.size() < kFileBytes) {
      auto csi = [&](unsigned a, const char* sep, unsigned b, char end) {
        s.append("\x1B[").append(std::to_string(a)).append(sep).append(std::to_string(b));
        s.push_back(end);
      };
      csi(30 + rng() % 8, ";", 40 + rng() % 8, 'm');
      for (int i = 0; i < 20; ++i) s.push_back(blocks[rng() % 9]);
      if (rng() % 4 == 0) s.append("\r\n");
      if (rng() % 16 == 0) csi(1 + rng() % 23, ";", 1, 'H');
    }
    s.resize(kFileBytes);
    return s;
  }();
  return art;
}

// The file for cat, in the temporary directory; removed when the bench ends.
struct BenchFile {
  std::string path;
  ~BenchFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

const char* file_path() {
  static BenchFile file = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("kelvaro_send_bench_" + std::to_string(getpid()) + ".ans"))
                        .string();
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(ansi_file().data(), 1, ansi_file().size(), f);
    std::fclose(f);
    return BenchFile{p};
  }();
  return file.path.c_str();
}

// The caller: reads until it has seen total bytes.
std::thread caller_reader(int fd, std::size_t total) {
  return std::thread([fd, total] {
    std::vector<char> buf(1 << 16);
    std::size_t got = 0;
    while (got < total) {
      ssize_t n = read(fd, buf.data(), buf.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  });
}

double process_cpu_seconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void report(benchmark::State& state, double cpu_seconds, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["cpu_us_per_KiB"] =
      benchmark::Counter(cpu_seconds * 1e6 / (static_cast<double>(bytes) / 1024));
}

// The fake machine with the real program's tick count: the host's monotonic clock, as the
// door reads it on Linux, so that what a read of the clock costs is in the figure.
class HostClockMachine : public DoorMachine {
 public:
  std::uint32_t tick_count() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    unsigned __int128 ns =
        static_cast<unsigned __int128>(ts.tv_sec) * 1000000000u + static_cast<unsigned>(ts.tv_nsec);
    return static_cast<std::uint32_t>(ns * 1193182u / (65536u * 1000000000ull));
  }
};

// How the door hands bytes to the driver: a byte at a time, or a run at a time (the
// caller-terminal writer's way), each byte through the same register protocol.
void send_bytes(const std::string& art) {
  for (char c : art) com_send(static_cast<std::uint8_t>(c));
}
void send_runs(const std::string& art) {
  // Runs of the lengths the door writes: a line of art, a colour sequence.
  std::string_view rest(art);
  for (std::size_t i = 0; !rest.empty(); ++i) {
    std::size_t n = std::min(rest.size(), i % 2 ? std::size_t{8} : std::size_t{400});
    com_write(rest.substr(0, n));
    rest.remove_prefix(n);
  }
}

template <class Machine, void (*Send)(const std::string&) = send_bytes>
void SendThroughDriver(benchmark::State& state) {
  const std::string& art = ansi_file();
  double cpu = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    Machine machine;  // the caller reads at once: the tick budget never runs out here
    serial = SerialDriver{};
    {
      pc::FdLine line(sv[0], sv[0], true);
      machine.set_serial_line(1, &line);
      com_open(1);
      com_set_params(115200, 8, 0, 1);
      std::thread reader = caller_reader(sv[1], art.size());
      double c0 = process_cpu_seconds(RUSAGE_SELF);
      Send(art);
      pc::uart_flush_transmit();
      com_close();
      // What the socket has not taken yet goes out as the caller reads, as the machine's
      // waits hand it over.
      while (line.output_pending() > 0) {
        pollfd p{line.output_fd(), POLLOUT, 0};
        poll(&p, 1, 100);
        line.flush();
      }
      machine.set_serial_line(1, nullptr);
      reader.join();
      cpu += process_cpu_seconds(RUSAGE_SELF) - c0;
    }
    close(sv[1]);
    bytes += art.size();
  }
  report(state, cpu, bytes);
}
BENCHMARK(SendThroughDriver<DoorMachine>)
    ->Name("SendThroughDriver")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SendThroughDriver<DoorMachine, send_runs>)
    ->Name("SendRunsThroughDriver")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SendThroughDriver<HostClockMachine>)
    ->Name("SendThroughDriverHostClock")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// CPU time a process has used, from the scheduler's count in nanoseconds; it stays
// readable while the process is a zombie not yet collected.
double task_cpu_seconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  unsigned long long ns = 0;
  int got = std::fscanf(f, "%llu", &ns);
  std::fclose(f);
  return got == 1 ? ns / 1e9 : -1;
}

// cat of the same file into the same kind of socket, cat's start left out: cat is handed
// a FIFO ahead of the file and waits in its open, started, while its CPU time is read;
// then the FIFO ends at once and cat copies the file. The figure is cat's CPU from there
// to its end and this process's (the reader's) over the same bytes.
void CatIntoSocket(benchmark::State& state) {
  const char* path = file_path();
  const std::string start_fifo = std::string(path) + ".start";
  if (mkfifo(start_fifo.c_str(), 0600) != 0 && errno != EEXIST) {
    state.SkipWithError("mkfifo failed");
    return;
  }
  double cpu = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    std::thread reader = caller_reader(sv[1], kFileBytes);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(sv[0], 1);
      close(sv[1]);
      execlp("cat", "cat", start_fifo.c_str(), path, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(sv[0]);
    int start = open(start_fifo.c_str(), O_WRONLY);  // returns once cat has opened it
    double cat0 = task_cpu_seconds(pid), self0 = process_cpu_seconds(RUSAGE_SELF);
    auto go = std::chrono::steady_clock::now();
    close(start);
    reader.join();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - go).count());
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // cat stays a zombie
    double cat1 = task_cpu_seconds(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    close(sv[1]);
    if (start < 0 || cat0 < 0 || cat1 < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cat did not run as expected (or /proc/PID/schedstat is missing)");
      break;
    }
    cpu += cat1 - cat0 + process_cpu_seconds(RUSAGE_SELF) - self0;
    bytes += kFileBytes;
  }
  std::remove(start_fifo.c_str());
  report(state, cpu, bytes);
}
// Its time, too, runs from the FIFO's end to the caller's last byte.
BENCHMARK(CatIntoSocket)->Unit(benchmark::kMillisecond)->UseManualTime();

// A caller's byte arrives; the door, waiting as door_read_key does (blocked on the line
// until a byte or a tenth of a second), takes it from the ring and answers with a byte.
// (The real binary's key wait is timed by bench/key_latency.py.)
void InputLatency(benchmark::State& state) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  DoorMachine machine;
  serial = SerialDriver{};
  pc::FdLine line(sv[0], sv[0], false);
  machine.set_serial_line(1, &line);
  com_open(1);
  std::atomic<bool> stop{false};
  std::thread door([&] {
    while (!stop) {
      pc::deliver_interrupts();
      if (com_char_ready()) {
        com_send(com_read());
        pc::uart_flush_transmit();
        continue;
      }
      pollfd p{line.poll_fd(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) line.look(true);  // as the machine's idle block does
    }
  });
  char b = 'k';
  for (auto _ : state) {
    write(sv[1], &b, 1);
    read(sv[1], &b, 1);
  }
  stop = true;
  write(sv[1], &b, 1);
  door.join();
  com_close();
  machine.set_serial_line(1, nullptr);
  close(sv[1]);
  close(sv[0]);
}
BENCHMARK(InputLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
