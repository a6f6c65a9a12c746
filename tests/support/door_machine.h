// The fake machine with the door kit at its initial state: a fresh run of the door for
// every test, fuzz input and benchmark that makes one. (The fake machine itself knows
// only the PC; the door kit's state is the door's.)
#pragma once

#include "door/kit_state.h"
#include "platform/fake/fake_machine.h"

class DoorMachine : public pc::FakeMachine {
 public:
  explicit DoorMachine(int hour = 12, int minute = 0, int second = 0)
      : FakeMachine(hour, minute, second) {
    reset_door_state();
  }
};
