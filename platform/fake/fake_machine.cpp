// The machine of the tests. The clock is virtual: nothing here sleeps. A wait moves the
// clock by exactly its length, an idle block to the next tenth of a second, to the
// next timed key or to its deadline, and each then runs the test's on_idle hook, delivers line
// interrupts and turns a pending end request into the end of the program.
#include "platform/fake/fake_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/devices.h"

namespace pc {

namespace {
constexpr std::uint64_t kUsPerSecond = 1000000;
constexpr std::uint64_t kUsPerDay = 86400 * kUsPerSecond;
constexpr std::uint64_t kIdleStepUs = 100000;  // a tenth of a second

// The fake machines alive, newest first, each linked to the one it replaced.
FakeMachine* installed_fake = nullptr;

std::uint64_t day_us(int hour, int minute, int second) {
  std::int64_t s = static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
  s %= 86400;
  if (s < 0) s += 86400;
  return static_cast<std::uint64_t>(s) * kUsPerSecond;
}
}  // namespace

FakeMachine::FakeMachine(int hour, int minute, int second)
    : host_offset_us_(day_us(hour, minute, second)), previous_(installed_fake) {
  clock_.start(host_offset_us_, 0);
  install_machine(this);
  installed_fake = this;
}

FakeMachine::~FakeMachine() {
  if (installed_fake == this) {
    installed_fake = static_cast<FakeMachine*>(previous_);
    install_machine(previous_);
    return;
  }
  // Destroyed after a newer one was made (a test replacing its machine): take it out of
  // the chain; the newer one stays installed.
  for (FakeMachine* m = installed_fake; m; m = static_cast<FakeMachine*>(m->previous_)) {
    if (m->previous_ == this) {
      m->previous_ = previous_;
      break;
    }
  }
}

void FakeMachine::push_key(std::uint16_t bios_word) {
  keys_.push_back(bios_word);
}

void FakeMachine::push_text(std::string_view text) {
  for (char ch : text) push_char(ch);
}

void FakeMachine::push_key_at(std::uint64_t at_ms, std::uint16_t bios_word) {
  // Keep the queue sorted by time; keys for the same moment stay in the order given.
  auto pos =
      std::upper_bound(timed_keys_.begin(), timed_keys_.end(), at_ms,
                       [](std::uint64_t t, const std::pair<std::uint64_t, std::uint16_t>& k) {
                         return t < k.first;
                       });
  timed_keys_.insert(pos, {at_ms, bios_word});
  release_timed_keys();
}

void FakeMachine::release_timed_keys() {
  while (!timed_keys_.empty() && timed_keys_.front().first * 1000 <= now_us_) {
    keys_.push_back(timed_keys_.front().second);
    timed_keys_.pop_front();
  }
}

void FakeMachine::advance_ms(std::uint64_t ms) {
  now_us_ += ms * 1000;
  release_timed_keys();
}

void FakeMachine::set_time_of_day(int hour, int minute, int second) {
  std::uint64_t into_day = now_us_ % kUsPerDay;
  host_offset_us_ = (day_us(hour, minute, second) + kUsPerDay - into_day) % kUsPerDay;
  clock_.start(day_us(hour, minute, second), now_us_);
}

void FakeMachine::shift_host_clock(std::int64_t seconds) {
  std::int64_t shift = seconds % 86400;
  if (shift < 0) shift += 86400;
  host_offset_us_ =
      (host_offset_us_ + static_cast<std::uint64_t>(shift) * kUsPerSecond) % kUsPerDay;
}

DosTime FakeMachine::host_time_of_day() const {
  DoorClock now;
  now.start((host_offset_us_ + now_us_) % kUsPerDay, 0);
  return now.at(0);
}

std::string FakeMachine::row_text(int row) const {
  std::string text;
  if (row < 1 || row > kRows) return text;
  const std::uint8_t* cells = pc::state().video.memory.data() + cell_offset(1, row);
  for (int x = 0; x < kColumns; ++x) text.push_back(static_cast<char>(cells[x * 2]));
  std::size_t end = text.find_last_not_of(std::string_view(" \0", 2));
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::uint8_t FakeMachine::char_at(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return pc::state().video.memory[cell_offset(column, row)];
}

std::uint8_t FakeMachine::attr_at(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return 0;
  return pc::state().video.memory[cell_offset(column, row) + 1];
}

bool FakeMachine::key_waiting() {
  deliver_interrupts();
  release_timed_keys();
  return !keys_.empty();
}

std::uint16_t FakeMachine::read_key() {
  // The BIOS read blocks until a key comes. A test that waits here for a key it never
  // scripted would hang; after a virtual day of waiting it fails loudly instead.
  std::uint64_t started = now_us_;
  for (;;) {
    release_timed_keys();
    if (!keys_.empty()) {
      std::uint16_t key = keys_.front();
      keys_.pop_front();
      return key;
    }
    if (now_us_ - started >= kUsPerDay) {
      std::fprintf(stderr,
                   "FakeMachine: read_key waited a virtual day for a key that never came "
                   "(the test scripted too few keys)\n");
      std::fflush(stderr);
      std::abort();
    }
    idle();
    if (end_requested()) return 0;  // pc::read_key ends the program
  }
}

DosTime FakeMachine::time_of_day() {
  return clock_.at(now_us_);
}

std::uint32_t FakeMachine::tick_count() {
  // 1193182 / 65536 ticks a second; the product stays well inside 64 bits for years.
  return static_cast<std::uint32_t>(now_us_ * 1193182 / 65536 / kUsPerSecond);
}

void FakeMachine::delay_ms(std::uint32_t ms) {
  uart_flush_transmit();
  delays.push_back(ms);
  advance_ms(ms);
  if (on_idle) {
    auto hook = on_idle;  // the hook may replace itself
    hook();
  }
  deliver_interrupts();
}

void FakeMachine::idle() {
  idle_until(std::numeric_limits<std::uint64_t>::max() / 1000);
}

void FakeMachine::idle_until(std::uint64_t deadline_ms) {
  uart_flush_transmit();
  std::uint64_t target = (now_us_ / kIdleStepUs + 1) * kIdleStepUs;
  if (deadline_ms * 1000 > now_us_ && deadline_ms * 1000 < target) target = deadline_ms * 1000;
  if (!timed_keys_.empty()) {
    std::uint64_t key_us = timed_keys_.front().first * 1000;
    if (key_us > now_us_ && key_us < target) target = key_us;
  }
  now_us_ = target;
  release_timed_keys();
  ++idles;
  if (on_idle) {
    auto hook = on_idle;
    hook();
  }
  deliver_interrupts();
}

void FakeMachine::set_serial_line(int com, SerialLine* line) {
  if (com >= 1 && com <= 4) lines_[com] = line;
  uart_forget_lines();
}

SerialLine* FakeMachine::serial_line(int com) {
  if (com < 1 || com > 4) return nullptr;
  return lines_[com];
}

std::uint16_t FakeMachine::run_shell(const std::string& program) {
  shells_run.push_back(program);
  if (during_shell) during_shell();
  return shell_result;
}

}  // namespace pc
