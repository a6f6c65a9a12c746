// The fake machine with the whole program at its initial state (reset_program_state:
// the PC, the door kit and the viewer): a fresh run of the door for every test, fuzz input
// and benchmark that makes one. (The fake machine itself knows only the PC and resets
// nothing; the reset of every layer lives at the top, in viewer/program_state.h.)
#pragma once

#include "platform/fake/fake_machine.h"
#include "viewer/program_state.h"

class DoorMachine : public pc::FakeMachine {
 public:
  explicit DoorMachine(int hour = 12, int minute = 0, int second = 0)
      : FakeMachine(hour, minute, second) {
    reset_program_state();
  }
};
