// How the door treats the caller's terminal (--caller) and a hang-up while it waits
// (--end-on-hangup). The program sets them from its options before it runs; the door kit
// reads them (the profile at start-up, the hang-up rule at each wait and byte sent).
// Their initial values are the design's behaviour.
#pragma once

namespace pc {

enum class CallerTerminal {
  kAnsiBbs,  // an ANSI-BBS terminal: the door's bytes as they are
  kVt,       // a VT/xterm-class terminal, code page 437
  kVtUtf8,   // a VT/xterm-class terminal that takes UTF-8
  kAuto,     // ask the caller's terminal once, before the first screen with ANSI
};

struct CallerSettings {
  CallerTerminal terminal = CallerTerminal::kAnsiBbs;
  bool end_on_hangup = false;  // a key wait ends the door within a second of a hang-up
};

extern CallerSettings the_caller_settings;  // the single instance, reset by reset_pc
inline CallerSettings& caller_settings() {
  return the_caller_settings;
}

}  // namespace pc
