// PLACEHOLDER: the fake machine is being written.
#include "platform/fake/fake_machine.h"
