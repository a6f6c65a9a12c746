// The sysop's two-row status bar and the door clock.
#pragma once

#include <cstdint>

void status_update(bool clear);
std::int16_t minutes_on();
std::int16_t minutes_remaining();
void cursor_hide();
