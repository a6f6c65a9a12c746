// The caller-terminal layer's cost: 1 MiB of ANSI art written by the door for each profile
// (one parse for the local screen and, in the vt profiles, the VT writer) into a scripted
// line (the serial driver and the virtual UART included, as in the door), whole and a line
// at a time as the viewer writes a file, and 1 MiB of caller input (keys, sequences,
// UTF-8) through the input decoder.
//
//   build/caller_terminal_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "door/caller_info.h"
#include "door/caller_terminal.h"
#include "door/output.h"
#include "door/serial.h"
#include "platform/fake/fake_line.h"
#include "tests/support/door_machine.h"

namespace {

constexpr std::size_t kBytes = 1 << 20;

// Colour changes, cursor moves, block characters, control pictures and CR LF lines.
const std::string& art() {
  static const std::string s = [] {
    std::string a;
    std::mt19937 rng(7);
    const char* cells = "\xDB\xDC\xDD\xDE\xDF\xB0\xB1\xB2 \x10\x1E";
    while (a.size() < kBytes) {
      a += "\x1B[" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
      for (int i = 0; i < 20; ++i) a.push_back(cells[rng() % 11]);
      if (rng() % 4 == 0) a += "\r\n";
      if (rng() % 16 == 0) a += "\x1B[" + std::to_string(1 + rng() % 23) + ";1H";
    }
    a.resize(kBytes);
    return a;
  }();
  return s;
}

void Output(benchmark::State& state) {
  DoorMachine machine;
  pc::FakeLine line(&machine);
  machine.set_serial_line(1, &line);
  caller_info.baud_rate = 38400;
  com_open(1);
  caller_terminal.profile = static_cast<CallerProfile>(state.range(0));
  for (auto _ : state) {
    line.transmitted.clear();
    door_write(art());
    benchmark::DoNotOptimize(line.transmitted.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["sent_per_byte"] =
      static_cast<double>(line.transmitted.size()) / static_cast<double>(kBytes);
}
BENCHMARK(Output)->ArgName("profile")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same art as the viewer writes a file: a line at a time, each with its line end and
// the colour sequences around it.
void OutputLines(benchmark::State& state) {
  std::vector<std::string_view> lines;
  const std::string_view all = art();
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find("\r\n", at);
    if (end == std::string_view::npos) end = all.size();
    lines.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  DoorMachine machine;
  pc::FakeLine line(&machine);
  machine.set_serial_line(1, &line);
  caller_info.baud_rate = 38400;
  caller_info.ansi_enabled = true;
  com_open(1);
  caller_terminal.profile = static_cast<CallerProfile>(state.range(0));
  for (auto _ : state) {
    line.transmitted.clear();
    for (std::string_view l : lines) door_writeln(l);
    benchmark::DoNotOptimize(line.transmitted.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["sent_per_byte"] =
      static_cast<double>(line.transmitted.size()) / static_cast<double>(kBytes);
}
BENCHMARK(OutputLines)->ArgName("profile")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void Input(benchmark::State& state) {
  std::string keys;
  std::mt19937 rng(3);
  const char* pieces[] = {"a", "\r\n", "\x1B[A", "\x1B[6~", "\xC3\xA9", "\x1B[12;40R", "\x1BOP"};
  while (keys.size() < kBytes) keys += pieces[rng() % 7];
  CallerInput in;
  in.profile = static_cast<CallerProfile>(state.range(0));
  std::size_t taken = 0;
  for (auto _ : state) {
    std::uint32_t now = 0;
    for (unsigned char b : keys) {
      in.feed(b, now++ / 64);
      while (in.has_key()) {
        in.take_key();
        ++taken;
      }
    }
  }
  benchmark::DoNotOptimize(taken);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(Input)->ArgName("profile")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
