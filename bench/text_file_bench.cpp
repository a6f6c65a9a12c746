// Host reads of the text-file layer on real files. The display of a file holds the
// whole-file lock from shared_lock to shared_unlock while load_display_text reads it; for
// a file without a CR that is a single line kept up to the display's 8 MiB bound and then
// the whole rest of the file skipped. BM_LockedLoadWithoutCr times that lock hold for a 1 GiB file (a
// sparse file, so the disk does not matter: its holes read as NUL bytes, no line end
// among them); BM_ReadLines reads 64 MiB of 80-character CR LF lines through
// text_read_line, and BM_ReadLfLines the same text with LF line ends.
//
// Run: build/text_file_bench [--benchmark_filter=...]. The files live in a temporary
// directory that is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text_file.h"
#include "tests/support/door_machine.h"
#include "viewer/display.h"
#include "viewer/shared_file.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kGiB = 1LL << 30;
constexpr std::int64_t kLinesBytes = 64LL << 20;

class Files {
 public:
  Files() {
    char tmpl[] = "/tmp/kelvaro-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir_ = tmpl;
    old_ = fs::current_path();
    fs::current_path(dir_);
    int fd = ::open("NOCR.ANS", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, kGiB) != 0) std::abort();
    ::close(fd);
    std::string line(78, 'x');
    std::string crlf, lf;
    while (static_cast<std::int64_t>(crlf.size()) < (1 << 20)) {
      crlf += line + "\r\n";
      lf += line + "\n";
    }
    std::ofstream out("CRLF.TXT", std::ios::binary), out_lf("LF.TXT", std::ios::binary);
    for (std::int64_t done = 0; done < kLinesBytes;
         done += static_cast<std::int64_t>(crlf.size())) {
      out << crlf;
      out_lf << lf;
    }
  }
  ~Files() {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_, old_;
};

Files& files() {
  static Files f;
  return f;
}

void BM_LockedLoadWithoutCr(benchmark::State& state) {
  files();
  DoorMachine machine;
  for (auto _ : state) {
    TextFile file;
    if (!shared_open(file, "NOCR.ANS", 0, 0x40) || shared_lock(file) != 0) std::abort();
    DisplayText text = load_display_text(file);
    shared_unlock(file);
    pc::text_close(file);
    if (pc::text_status(file) != 0 || text.size() != 1) std::abort();
    benchmark::DoNotOptimize(text.text.data());
  }
  state.SetBytesProcessed(state.iterations() * kGiB);
}
BENCHMARK(BM_LockedLoadWithoutCr)->Unit(benchmark::kMillisecond)->Iterations(3);

void read_lines(benchmark::State& state, const char* name) {
  files();
  DoorMachine machine;
  std::int64_t lines = 0;
  for (auto _ : state) {
    TextFile file;
    pc::text_assign(file, name);
    if (pc::text_reset(file) != 0) std::abort();
    lines = 0;
    while (!pc::text_at_eof(file)) {
      ShortText line = pc::text_read_line(file);
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
    pc::text_close(file);
    if (pc::text_status(file) != 0) std::abort();
  }
  state.SetBytesProcessed(state.iterations() * kLinesBytes);
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_ReadLines(benchmark::State& state) {
  read_lines(state, "CRLF.TXT");
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ReadLfLines(benchmark::State& state) {
  read_lines(state, "LF.TXT");
}
BENCHMARK(BM_ReadLfLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
