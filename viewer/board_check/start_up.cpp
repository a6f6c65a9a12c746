// The door's own start-up reading of a board.
#include "viewer/board_check/start_up.h"

#include "door/caller_info.h"
#include "door/drop_files.h"
#include "door/startup.h"
#include "platform/pc.h"
#include "platform/sound_sink.h"

namespace board_check {

namespace {

// The door's own start-up reading, run as the door runs it: the configuration and the drop
// file through read_startup_files, on a machine with no screen, keys, line or clock; its
// result says how the start-up ends.
class CheckMachine final : public pc::Machine {
 public:
  bool key_waiting() override { return false; }
  std::uint16_t read_key() override { return 0; }
  bool scroll_lock() override { return false; }
  pc::DosTime time_of_day() override { return {}; }
  std::uint32_t tick_count() override { return 0; }
  std::uint64_t clock_ms() override { return 0; }
  void delay_ms(std::uint32_t) override {}
  void idle() override {}
  void idle_until(std::uint64_t) override {}
  void present() override {}
  void bell() override {}
  bool headless() const override { return true; }
  void local_message(std::string_view) override {}  // the start-up's result says it all
  explicit CheckMachine(const std::array<bool, 4>& lines_named) : lines_named_(lines_named) {}
  pc::SerialLine* serial_line(int) override { return nullptr; }
  // The lines the check was given (--comN=), as the door would be: a DOOR32.SYS that
  // leaves the line to --com1 reads as the door with or without that option does.
  bool line_named(int com) override { return com >= 1 && com <= 4 && lines_named_[com - 1]; }
  pc::SoundSink& sound() override { return silence_; }
  std::uint16_t run_shell(const std::string&) override { return 1; }

 private:
  std::array<bool, 4> lines_named_;
  pc::SilentSink silence_;
};

}  // namespace

std::optional<std::string> door_start_up_report(const std::string& config,
                                                const std::array<bool, 4>& lines_named) {
  CheckMachine machine(lines_named);
  pc::install_machine(&machine);
  pc::set_exit_proc(nullptr);
  CallerInfo caller;
  DropLocation drop;
  StartupResult result;
  pc::run_program([&] { result = read_startup_files(ShortText(config), false, caller, drop); });
  pc::install_machine(nullptr);
  if (!result.failed() || result.failure == StartupFailure::kDropMissing) return std::nullopt;
  return result.report;
}

}  // namespace board_check
