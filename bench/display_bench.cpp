// Load and display of a 1 MiB ANSI art file into video memory, on the fake machine: the
// whole of show_file (presence test, shared open, lock, load, display, closing prompt)
// and the load alone. Counters: the text kept for the file and the process's peak
// resident size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "door/caller_info.h"
#include "door/console.h"
#include "platform/dos_files.h"
#include "tests/support/door_machine.h"
#include "viewer/display.h"
#include "viewer/program_state.h"
#include "viewer/shared_file.h"

namespace {

namespace fs = std::filesystem;

// About 1 MiB of art: coloured runs of CP437 shades and blocks, cursor moves, lines of up
// to 79 visible characters, a macro now and then.
std::string make_art(std::size_t bytes) {
  // The fixed seed gives each run of the bench the same art, so its rates can be compared.
  std::mt19937 rnd(1994);
  const char shades[] = {'\xB0', '\xB1', '\xB2', '\xDB', '\xDC', '\xDF', ' '};
  std::string art;
  while (art.size() < bytes) {
    std::string line;
    int visible = 0;
    while (visible < 79) {
      char sgr[24];
      std::snprintf(sgr, sizeof sgr, "\x1B[%s3%d;4%dm", rnd() % 2 ? "1;" : "0;",
                    static_cast<int>(rnd() % 8), static_cast<int>(rnd() % 8));
      // Leaves room for one more colour sequence and run, plus the macro below. A line of 204
      // bytes still passes (204 + 36 = 240) and grows by at most 10 + 8 to 222; the macro's 17
      // bytes make 239 before the CR LF. Lines cut off here show fewer than 79 characters.
      if (line.size() + 24 + 12 > 240) break;
      line += sgr;
      int run = 1 + static_cast<int>(rnd() % 8);
      for (int i = 0; i < run && visible < 79; ++i, ++visible) line += shades[rnd() % 7];
    }
    if (rnd() % 16 == 0) line += "\x1B[s\x1B[2C@FIRST@\x1B[u";
    art += line + "\r\n";
  }
  return art;
}

// Holds BIG.ANS in a temporary directory and makes that the working directory, so the benchmarks
// can open it by its bare name.
class Fixture {
 public:
  Fixture() {
    char tmpl[] = "/tmp/kelvaro-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    old_ = fs::current_path();
    fs::current_path(dir_);
    std::string art = make_art(1 << 20);
    // The real size, since make_art stops only after a whole line and may run past 1 MiB.
    bytes = art.size();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // benchmark opens it.
    std::ofstream("BIG.ANS", std::ios::binary) << art;
  }
  ~Fixture() {
    // Step out of the directory before it is removed.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  std::size_t bytes = 0;

 private:
  fs::path dir_, old_;
};

// Built on the first call, which both benchmarks make ahead of their timed loops, and removed at
// exit.
Fixture& files() {
  static Fixture f;
  return f;
}

// The peak of the whole process so far, which never falls: a benchmark that runs later also
// reports the peak of those before it.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void start_door(pc::FakeMachine& m) {
  reset_program_state();
  console_set_window(1, 1, 80, 23);
  kit.door_start_time = pc::time_of_day();
  caller_info.first_name = "Bench";
  // Feeds a space whenever the machine idles with no key waiting, so a prompt cannot stall the
  // run.
  m.on_idle = [&m] {
    if (m.keys_pending() == 0) m.push_char(' ');
  };
}

void BM_ShowFile1MiB(benchmark::State& state) {
  std::size_t bytes = files().bytes;
  DoorMachine machine;
  start_door(machine);
  for (auto _ : state) {
    int code = pc::run_program([] { show_file("BIG.ANS"); });
    benchmark::DoNotOptimize(code);
    benchmark::DoNotOptimize(pc::video_memory()[0]);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib());
}
BENCHMARK(BM_ShowFile1MiB)->Unit(benchmark::kMillisecond);

// The timed loop also covers open, lock, unlock, close and freeing the text.
void BM_Load1MiB(benchmark::State& state) {
  std::size_t bytes = files().bytes;
  DoorMachine machine;
  start_door(machine);
  std::size_t kept = 0, lines = 0, capacity = 0;
  for (auto _ : state) {
    TextFile file;
    if (!shared_open(file, "BIG.ANS", 0, 0x40) || shared_lock(file) != 0) std::abort();
    DisplayText text = load_display_text(file);
    shared_unlock(file);
    pc::text_close(file);
    kept = text.text.size();
    lines = text.size();
    // Capacity, not size: what the two buffers reserve, slack included.
    capacity = text.text.capacity() + text.lines.capacity() * sizeof(DisplayLine);
    benchmark::DoNotOptimize(text.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["heap_bytes"] = static_cast<double>(capacity);
  state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib());
}
BENCHMARK(BM_Load1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
