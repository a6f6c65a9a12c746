// Throughput of the local ANSI emulator on art-like input, beside libvterm on the same
// bytes when it is available. Prints both rates and their ratio (the medians, with
// --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

const std::string& art() {
  static const std::string a = make_art();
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
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("input: %zu bytes of art\n", art().size());
  std::printf("local_ansi_write: %.1f MB/s\n", ours.mb_s());
#ifdef KELVARO_HAVE_VTERM
  std::printf("libvterm:         %.1f MB/s\n", vterm.mb_s());
  if (vterm.mb_s() > 0) std::printf("ratio:            %.1fx\n", ours.mb_s() / vterm.mb_s());
#endif
  benchmark::Shutdown();
  return 0;
}
