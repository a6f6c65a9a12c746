// The PC's common devices: the port decoder, the 8259, interrupt vectors, and the
// program's parameters, exit step and end.
#include "platform/pc.h"

#include <csignal>
#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/caller_settings.h"
#include "platform/devices.h"
#include "platform/dos_files.h"

namespace pc {

namespace {
// The installed machine: set by the machine itself, never reset (a reset comes after the
// machine is installed).
Machine* current_machine = nullptr;

// The program's parameters and the state of its end: one run's, reset with the PC.
struct ProgramRun {
  std::vector<std::string> params{"kelvaro"};
  std::string drop_option;  // --drop
  ExitProc exit_proc = nullptr;
  volatile std::sig_atomic_t end_request = -1;  // exit code a signal asked for, -1 when none
  bool exit_step_running = false;
  std::string end_reason;  // why the program ends, for the sysop's log
  int delivering = 0;      // deliver_interrupts is running (a handler's accesses come back)
};
ProgramRun program;

struct Halt {
  int code;
};
}  // namespace

std::uint8_t scan::alt_letter(char letter) {
  // Scan codes of the letter keys A..Z on the PC keyboard.
  static constexpr std::uint8_t codes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                             0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                             0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return 0;
  return codes[letter - 'A'];
}

Machine& machine() {
  if (!current_machine) std::abort();  // a machine is installed before anything runs
  return *current_machine;
}
void install_machine(Machine* m) {
  current_machine = m;
  uart_forget_lines();
}

Pc the_pc;

void reset_pc() {
  the_pc = Pc{};
  program = ProgramRun{};
  caller_settings() = CallerSettings{};
  reset_dos_files();
  reset_uarts();
  reset_speaker();
}

std::uint8_t other_port_in(std::uint16_t port) {
  std::uint8_t value = 0xFF;
  if (speaker_port_in(port, value)) return value;
  if (port == 0x21) return the_pc.interrupts.pic_mask;
  return 0xFF;
}

void other_port_out(std::uint16_t port, std::uint8_t value) {
  if (speaker_port_out(port, value)) return;
  if (port == 0x21) the_pc.interrupts.pic_mask = value;
  if (port == 0x20 && value == 0x20) ++the_pc.interrupts.end_of_interrupts;
}

InterruptHandler get_vector(std::uint8_t vector) { return the_pc.interrupts.vectors[vector]; }
void set_vector(std::uint8_t vector, InterruptHandler handler) {
  the_pc.interrupts.vectors[vector] = handler;
}

void deliver_interrupts() {
  // A handler's own register accesses come back here; it runs with interrupts disabled.
  if (program.delivering || !the_pc.interrupts.enabled) return;
  ++program.delivering;
  uart_deliver_interrupts();
  --program.delivering;
}

int param_count() { return static_cast<int>(program.params.size()) - 1; }
ShortText param_str(int index) {
  if (index < 0 || index >= static_cast<int>(program.params.size())) return ShortText();
  return ShortText(program.params[index]);
}
void set_params(std::vector<std::string> p) {
  if (p.empty()) p.push_back("kelvaro");
  program.params = std::move(p);
}

const std::string& drop_option() { return program.drop_option; }
void set_drop_option(std::string path) { program.drop_option = std::move(path); }

void set_exit_proc(ExitProc proc) { program.exit_proc = proc; }
ExitProc exit_proc() { return program.exit_proc; }

void halt(int code) { throw Halt{code}; }
void halt(int code, std::string_view reason) {
  note_end_reason(reason);
  throw Halt{code};
}

void note_end_reason(std::string_view reason) {
  if (program.end_reason.empty() && !program.exit_step_running) program.end_reason = reason;
}
const std::string& end_reason() { return program.end_reason; }

void request_end(int code) {
  if (program.end_request < 0) program.end_request = code;
}
bool end_requested() { return program.end_request >= 0 && !program.exit_step_running; }
void end_if_requested() {
  if (end_requested()) {
    int code = program.end_request;
    program.end_request = -1;
    halt(code);
  }
}
bool ending() { return program.exit_step_running; }

int run_program(const std::function<void()>& body) {
  // An end request made before the program began (a signal during start-up) stays: the
  // program's first call into the platform ends it.
  int code = 0;
  program.end_reason.clear();
  try {
    body();
  } catch (const Halt& h) {
    code = h.code;
  }
  // The exit step runs once; it takes itself out before it does anything else. A halt
  // from inside it (an I/O error while signing off) ends that step with its code.
  program.exit_step_running = true;
  while (ExitProc proc = program.exit_proc) {
    try {
      proc();
    } catch (const Halt& h) {
      code = h.code;
    }
    if (program.exit_proc == proc) program.exit_proc = nullptr;
  }
  program.exit_step_running = false;
  program.end_request = -1;
  return code;
}

std::string get_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace pc
