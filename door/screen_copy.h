// Copies of a rectangle of text-mode video memory to a buffer and back: chat and the shell
// keep the whole screen with them, chat's word wrap reads back the cursor's line.
#pragma once

#include <cstdint>

// Columns left to right and rows top to bottom (1-based, inside the 80 x 25 screen), row
// by row, two bytes a cell; a rectangle outside the screen or empty copies nothing.
void screen_save(int left, int top, int right, int bottom, std::uint8_t* buffer);
void screen_restore(int left, int top, int right, int bottom, const std::uint8_t* buffer);
