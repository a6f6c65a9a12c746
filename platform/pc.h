// The PC that the door kit and the viewer are written against: video memory, the BIOS
// keyboard and clock, the I/O ports of the UARTs, the 8259 and the speaker, interrupt
// vectors, and the program's start and end. A Machine supplies the host side (the POSIX
// program, or the fake machine of the tests); the device state below is common to both.
//
// Nothing above platform/ includes a host header; everything the door needs of the host
// comes through this file, dos_files.h and text_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_text.h"
#include "platform/video_memory.h"

namespace pc {

class SerialLine;  // platform/serial_line.h: the host line behind a virtual UART
class SoundSink;   // platform/sound_sink.h: where the virtual speaker's tone goes

// ---------------------------------------------------------------------------------------
// BIOS data the door reads.

struct DosTime {  // DOS INT 21h function 2Ch
  std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// BIOS keyboard words: low byte the character code, high byte the scan code.
constexpr std::uint16_t bios_key(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<std::uint16_t>(scan << 8 | ch);
}
namespace scan {
constexpr std::uint8_t kF1 = 0x3B, kF6 = 0x40, kF7 = 0x41, kF9 = 0x43, kF10 = 0x44;
constexpr std::uint8_t kF11 = 0x85, kF12 = 0x86;
constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr std::uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr std::uint8_t kAltD = 0x20;
// Scan code of the letter key for Alt+letter (A..Z), 0 for anything else.
std::uint8_t alt_letter(char letter);
}  // namespace scan

// ---------------------------------------------------------------------------------------
// Video: 80 x 25 cells of (character, attribute), row by row (platform/video_memory.h).

// Where the cell at column, row (screen coordinates, from 1) starts in video memory: its
// character byte, then its attribute byte.
constexpr int cell_offset(int column, int row) {
  return (row - 1) * kRowBytes + (column - 1) * 2;
}

struct Video {
  VideoMemory memory{};                             // both segments lead here
  std::uint8_t mode = 3;                            // 3 colour text, 7 monochrome text
  std::uint8_t cursor_col = 1, cursor_row = 1;      // hardware cursor, screen coordinates
  std::uint16_t cursor_shape = 0x0607;              // BIOS INT 10h function 03h/01h
  // Attribute bit 7 selects a bright background instead of blink (INT 10h AX=1003h with
  // BL=0, the VGA's blink bit cleared), as art with iCE colours asks.
  bool bright_backgrounds = false;
  std::uint32_t generation = 0;                     // bumped by writers; the display repaints
};

// ---------------------------------------------------------------------------------------
// The host side of the PC.

// Who the door serves, once the configuration and the drop file are read.
struct SessionStart {
  std::string caller;          // the caller's name, code page 437
  int node = 0;                // the board's node number, 0 when the drop file names none
  int com_port = 0;            // COM1..COM4 as 1..4; anything else opens no line
  std::int32_t baud_rate = 0;  // 0: no caller on a line
  bool local_mode = false;     // LOCAL: a person at the local keyboard
};

class Machine {
 public:
  virtual ~Machine() = default;

  // Keyboard (INT 16h). key_waiting is function 01h, read_key function 00h (blocks).
  virtual bool key_waiting() = 0;
  virtual std::uint16_t read_key() = 0;
  virtual bool scroll_lock() = 0;  // INT 16h function 12h, bit 4

  // Clock. tick_count: the BIOS tick count (1193182 / 65536 a second).
  virtual DosTime time_of_day() = 0;
  virtual std::uint32_t tick_count() = 0;
  // Milliseconds of a monotonic clock, from any start: for the door's waits of a few
  // hundred milliseconds that the tick count's 55 ms steps would cut short.
  virtual std::uint64_t clock_ms() = 0;
  // Waits that really pass; successive waits keep to deadlines.
  virtual void delay_ms(std::uint32_t ms) = 0;
  // A polling cycle found nothing to do: block until a local key, a byte on a caller's
  // line or the next tenth of a second, whichever comes first.
  virtual void idle() = 0;
  // The same block, ended at the latest when clock_ms reaches deadline_ms.
  virtual void idle_until(std::uint64_t deadline_ms) = 0;
  // The same block as idle(), where the door waits for a key: it has shown what it had
  // to show, and a wait for a key may be long.
  virtual void idle_for_key() { idle(); }

  // Display: present video memory now (the door is about to wait, or a frame is due).
  virtual void present() = 0;
  // The door is busy with a long output and does not wait: present a frame if one is due
  // by the display's rate. Called by output_progress, every few hundred bytes sent.
  virtual void present_if_due() {}
  virtual void bell() = 0;
  // True when nothing is drawn and no local key ever arrives.
  virtual bool headless() const = 0;
  // A message the door writes to the local screen alone, one line, code page 437.
  virtual void local_message(std::string_view line) = 0;
  // A report for the sysop alone that is no text of the local screen (a host path, a
  // hint about an option): it goes where the local messages are logged, never to a
  // screen or the caller. One line, code page 437.
  virtual void sysop_note(std::string_view line) { (void)line; }
  // The same, for a note that names a host path: host is the host's own bytes, written as
  // they are (never read as code page 437); before and after are code page 437.
  virtual void sysop_host_note(std::string_view before, std::string_view host,
                               std::string_view after) {
    sysop_note(std::string(before) + std::string(host) + std::string(after));
  }
  // The door knows its caller: called once, before the port is opened.
  virtual void session_start(const SessionStart& session) { (void)session; }

  // The line behind COM1..COM4, or null when none is configured.
  virtual SerialLine* serial_line(int com) = 0;
  // True when the sysop named the line behind COMn (--comN=) rather than leaving the
  // default device.
  virtual bool line_named(int com) {
    (void)com;
    return false;
  }
  // The BBS handed the caller over on the inherited socket fd (DOOR32.SYS): the line
  // behind COMn becomes that descriptor spoken to as telnet, unless the sysop named it.
  // Before the door first asks for the line. Returns why fd cannot be the caller's line
  // (it is not one the program was started with, or no socket or terminal), or "" once
  // taken (or left, when the sysop named the line).
  virtual std::string offer_caller_socket(int com, int fd) {
    (void)com;
    (void)fd;
    return "";
  }
  // Bytes that a crash of the door writes to the line behind COMn before it dies (a VT
  // caller's scrolling region put back); empty for none.
  virtual void set_line_crash_bytes(int com, std::string_view bytes) {
    (void)com;
    (void)bytes;
  }
  virtual SoundSink& sound() = 0;

  // The sysop's shell: hand over the terminal, run program with an empty command line,
  // take the terminal back. Returns 0, or a DOS error code when it could not be started.
  virtual std::uint16_t run_shell(const std::string& program) = 0;
};

Machine& machine();
void install_machine(Machine* m);  // the POSIX program at start; each test its fake

// Short forms for the door's code. The machines' waits return early when the program is
// asked to end (end_requested); each wait below then ends the program, with
// end_if_requested, here and nowhere else: a key poll, a key read, a delay, an idle.
void end_if_requested();
inline bool key_waiting() {
  bool waiting = machine().key_waiting();
  end_if_requested();
  return waiting;
}
inline std::uint16_t read_key() {
  std::uint16_t key = machine().read_key();
  end_if_requested();
  return key;
}
inline DosTime time_of_day() { return machine().time_of_day(); }
inline std::uint32_t tick_count() { return machine().tick_count(); }
inline std::uint64_t clock_ms() { return machine().clock_ms(); }
inline void delay_ms(std::uint32_t ms) {
  machine().delay_ms(ms);
  end_if_requested();
}
inline void idle() {
  machine().idle();
  end_if_requested();
}
inline void idle_for_key() {
  machine().idle_for_key();
  end_if_requested();
}
inline void idle_until(std::uint64_t deadline_ms) {
  machine().idle_until(deadline_ms);
  end_if_requested();
}

// ---------------------------------------------------------------------------------------
// Devices common to every machine.

using InterruptHandler = void (*)();

struct Interrupts {
  bool enabled = true;                    // CLI / STI
  std::uint8_t pic_mask = 0xB8;           // 8259 mask register, port 21h (IRQ 3, 4, 5, 7 masked)
  std::uint32_t end_of_interrupts = 0;    // count of 20h written to port 20h
  std::array<InterruptHandler, 256> vectors{};  // DOS functions 25h and 35h
  bool in_handler = false;
};

struct Pc {
  Video video;
  Interrupts interrupts;
  // The sysop chats with the caller (written by the door's chat alone, read by the door as
  // in_chat()): what a sysop types at a watcher is chat text now.
  bool sysop_chat = false;
};

extern Pc the_pc;  // the single instance
inline Pc& state() { return the_pc; }
// Every platform instance back to its power-on value: the PC, the program's parameters
// and end, the caller settings, the DOS file services, the UARTs and the speaker. The
// platform's part of reset_program_state (viewer/program_state.h), which tests call.
void reset_pc();

inline Video& video() { return state().video; }
inline std::uint8_t* video_memory() { return state().video.memory.data(); }

// I/O ports: the UARTs at 3F8h, 2F8h, 3E8h, 2E8h, the 8259 at 20h/21h, timer channel 2
// at 42h/43h and the speaker gate at 61h. (Inline, in platform/virtual_uart.h: the driver
// reads and writes its UART's registers several times for every byte it sends.)
inline std::uint8_t port_in(std::uint16_t port);
inline void port_out(std::uint16_t port, std::uint8_t value);
// The eight ports of a device at a base fixed for the session (the UART a driver opened),
// found at once: an access through it names its register as a constant, which is decoded
// when the program is built rather than at each access, and reads the UART's line from
// the block instead of asking for it. A block stands for a stretch of accesses during
// which the machine does not change its lines (they change only in its waits, and when a
// test installs one): a driver takes it afresh for each run of bytes and after each wait.
struct Uart;  // platform/virtual_uart.h
struct PortBlock {
  std::uint16_t base = 0;
  // Null (no UART at base, or one without a line): the ports are reached through port_in
  // and port_out.
  Uart* uart = nullptr;
  SerialLine* line = nullptr;  // the UART's line when the block was taken
};
inline PortBlock port_block(std::uint16_t base);
template <std::uint16_t Offset>
inline std::uint8_t port_in(const PortBlock& ports);
template <std::uint16_t Offset>
inline void port_out(const PortBlock& ports, std::uint8_t value);
// A port block's registers for a run of bytes sent in a loop that makes no other call: the
// machine answers their accesses from state it takes as the run begins and gives back as
// it ends (when the PortRun goes). An access it cannot answer so returns false and does
// nothing; the general port_in and port_out then do it, once the run has ended. Only for a
// block whose UART has a line (ports.uart set). In platform/virtual_uart.h.
class PortRun;
// True while output_progress has work to do (it would call output_progress_now).
inline bool output_progress_pending();
inline void disable_interrupts() { the_pc.interrupts.enabled = false; }
inline void enable_interrupts();
// The ports that are not a UART's: the speaker, the 8259.
std::uint8_t other_port_in(std::uint16_t port);
void other_port_out(std::uint16_t port, std::uint8_t value);
InterruptHandler get_vector(std::uint8_t vector);
void set_vector(std::uint8_t vector, InterruptHandler handler);
// Runs the receive handler of every UART that has a byte for it and an open path to the
// CPU (interrupt enable, OUT2, 8259 mask, a vector, interrupts enabled). Machines call it
// at each poll, each idle block and each wait.
void deliver_interrupts();
// The door is busy with a long output and does not wait: every so many bytes sent
// (SerialLine::kBytesPerProgress) the lines are looked at (each asks the host when its
// own interval has passed), the receive interrupts are delivered and the local screen is
// offered a frame (Machine::present_if_due). The send path calls it after every byte; it
// does nothing until that work is due, and waits for interrupts to be enabled.
inline void output_progress();
void output_progress_now();
// The room left in the receive buffer that the interrupt handler of the UART at
// uart_base fills, as its driver reports it: the UART takes no more than that from its
// host line, so a burst larger than the buffer waits in the host instead of being lost.
// Null (the default): the UART does not know the handler's buffer.
using ReceiveRoom = int (*)();
void set_receive_room(std::uint16_t uart_base, ReceiveRoom room);
// True while the transmitter of the UART at uart_base is busy because the caller's end of
// its host line has not yet taken what the door sent (a socket, pipe or terminal whose
// buffer is full, the peer still there), rather than because the hardware stopped.
bool line_holds_output(std::uint16_t uart_base);

// ---------------------------------------------------------------------------------------
// Program start and end.

// The door's own parameters, after the platform's options were taken off.
int param_count();
ShortText param_str(int index);  // 1-based; 0 is the program name
void set_params(std::vector<std::string> params);
// The drop file, or the directory that holds it, named on the command line (--drop) in
// place of the configuration's drop directory; empty when none was named.
const std::string& drop_option();
void set_drop_option(std::string path);

// The program's single exit step (the door's shutdown). halt runs it once and ends the
// program with the code; in tests control returns to the test.
using ExitProc = void (*)();
void set_exit_proc(ExitProc proc);
ExitProc exit_proc();
[[noreturn]] void halt(int code);
// The same, with why the program ends, for the sysop's log ("the caller hung up").
[[noreturn]] void halt(int code, std::string_view reason);
// Why the program ends, when it is known before the end comes (the first one counts);
// end_reason() is empty when nothing said why.
void note_end_reason(std::string_view reason);
const std::string& end_reason();
// Runs body as the program: returns the exit code, after the exit step has run once.
// body may carry its own context (a lambda's captures); it is called once.
int run_program(const std::function<void()>& body);
// Set by a signal (SIGTERM, SIGINT, SIGHUP): the next wait ends the program.
void request_end(int code);
// An end is asked for and may be carried out (the exit step is not running): a machine's
// wait returns at once. end_if_requested (with the waits above) then ends the program.
bool end_requested();
bool ending();  // the exit step is running

std::string get_env(const char* name);

}  // namespace pc

// The UARTs' registers, decoded inline.
#include "platform/virtual_uart.h"
