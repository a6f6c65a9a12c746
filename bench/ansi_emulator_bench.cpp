// Throughput of the local ANSI emulator on art, beside libvterm on the same bytes when it
// is available. Prints both rates and their ratio (the medians, with
// --benchmark_repetitions).
//
// The art: the display files under --art=DIR (or $KELVARO_BENCH_ART), searched through,
// in name order, each up to its Ctrl-Z as the door shows it (the SAUCE record after it is
// never drawn). Without either, a generated stream of the same kind of bytes, so the bench
// runs anywhere; real art packs give the figures that count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/ansi_emulator.h"
#include "door/caller_info.h"
#include "door/console.h"
#include "tests/support/door_machine.h"

#ifdef KELVARO_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

// A few hundred KiB of ANSI art: positioned runs of CP437 blocks and shades in changing
// colours, relative moves, line ends, clears now and then. Deterministic.
std::string make_art() {
  std::string art;
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char blocks[] = {'\xDB', '\xDC', '\xDF', '\xB0', '\xB1', '\xB2', '\xFE', ' '};
  while (art.size() < 400 * 1024) {
    switch (next() % 8) {
      case 0:
        art.append("\x1B[").append(std::to_string(next() % 23 + 1));
        art.append(";").append(std::to_string(next() % 80 + 1)).append("H");
        break;
      case 1:
        art.append("\x1B[0;").append(std::to_string(30 + next() % 8));
        art.append(";").append(std::to_string(40 + next() % 8)).append("m");
        break;
      case 2:
        art.append("\x1B[1;").append(std::to_string(30 + next() % 8)).append("m");
        break;
      case 3:
        art.append("\x1B[").append(std::to_string(next() % 5 + 1)).append("CABC");
        break;
      case 4:
        art += "\r\n";
        break;
      default: {
        int run = static_cast<int>(next() % 40 + 1);
        char b = blocks[next() % 8];
        art.append(static_cast<std::size_t>(run), b);
      }
    }
    if (next() % 2000 == 0) art += "\x1B[2J";
  }
  return art;
}

// Where the art came from, for the summary.
std::string art_source = "generated";

bool is_display_file(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {".ans", ".asc", ".ice", ".diz", ".nfo", ".txt"})
    if (ext == known) return true;
  return false;
}

// The display files under dir, each up to its Ctrl-Z, one after another.
std::string read_art(const std::string& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && is_display_file(it->path())) files.push_back(it->path());
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
    std::exit(2);
  }
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    all.append(data, 0, data.find('\x1A'));
  }
  if (all.empty()) {
    std::fprintf(stderr, "%s: no display files\n", dir.c_str());
    std::exit(2);
  }
  art_source = dir + " (" + std::to_string(files.size()) + " files)";
  return all;
}

std::string art_dir;  // --art=DIR, else $KELVARO_BENCH_ART

const std::string& art() {
  static const std::string a = art_dir.empty() ? make_art() : read_art(art_dir);
  return a;
}

// The rate of each benchmark: the median aggregate when repetitions report one, else the
// median of the runs it reported (one without --benchmark_repetitions).
struct Rate {
  std::vector<double> runs;
  double median = 0;
  double mb_s() const {
    if (median > 0 || runs.empty()) return median;
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    std::size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};
Rate ours;
Rate vterm;

void BM_LocalAnsiWrite(benchmark::State& state) {
  DoorMachine machine;
  console_set_window(1, 1, 80, 23);
  const std::string& a = art();
  for (auto _ : state) {
    // The door writes in texts of at most 255 characters.
    for (std::size_t pos = 0; pos < a.size(); pos += 255)
      local_ansi_write(std::string_view(a).substr(pos, 255));
    benchmark::DoNotOptimize(pc::video_memory());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
}
BENCHMARK(BM_LocalAnsiWrite)->Unit(benchmark::kMillisecond);

#ifdef KELVARO_HAVE_VTERM
void BM_Libvterm(benchmark::State& state) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  const std::string& a = art();
  for (auto _ : state) {
    for (std::size_t pos = 0; pos < a.size(); pos += 4096) {
      std::size_t n = a.size() - pos < 4096 ? a.size() - pos : 4096;
      vterm_input_write(vt, a.data() + pos, n);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.size()));
  vterm_free(vt);
}
BENCHMARK(BM_Libvterm)->Unit(benchmark::kMillisecond);
#endif

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      Rate* rate = r.benchmark_name().find("LocalAnsiWrite") != std::string::npos ? &ours
                   : r.benchmark_name().find("Libvterm") != std::string::npos     ? &vterm
                                                                                  : nullptr;
      if (!rate || r.error_occurred) continue;
      // Mean, standard deviation and the coefficient of variation are no rates.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      double mb_s = art().size() / 1e6 / seconds;
      if (r.run_type == Run::RT_Aggregate)
        rate->median = mb_s;
      else
        rate->runs.push_back(mb_s);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* env = std::getenv("KELVARO_BENCH_ART")) art_dir = env;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--art=", 0) == 0) {
      art_dir = arg.substr(6);
    } else {
      std::fprintf(stderr, "usage: %s [--art=DIR] [benchmark options]\n", argv[0]);
      return 2;
    }
  }
  art();  // read before the clock runs
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("input: %zu bytes of art from %s\n", art().size(), art_source.c_str());
  std::printf("local_ansi_write: %.1f MB/s\n", ours.mb_s());
#ifdef KELVARO_HAVE_VTERM
  std::printf("libvterm:         %.1f MB/s\n", vterm.mb_s());
  if (vterm.mb_s() > 0) std::printf("ratio:            %.1fx\n", ours.mb_s() / vterm.mb_s());
#endif
  benchmark::Shutdown();
  return 0;
}
