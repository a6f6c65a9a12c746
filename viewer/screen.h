// The small screen operations the viewer draws with, and the entry screens: the ANSI
// prompt and the title row.
#pragma once

#include <array>
#include <cstdint>

#include "platform/short_text.h"

// A frame style: top-left, top-right, horizontal, vertical, bottom-left, bottom-right,
// in code page 437.
using BoxStyle = std::array<char, 6>;

// The six frame styles, numbered 1 to 6 (index 0 is style 1).
extern const std::array<BoxStyle, 6> box_styles;
// Style n of the table, 1 to 6.
const BoxStyle& box_style(int n);

// Asks a caller whose ANSI is off to switch it on; true when ANSI is on.
bool ansi_prompt();
// Black screen, the title in light cyan on row 1, light grey in force afterwards.
void show_title(const ShortText& title);
// The text centred on row (ANSI on), or led by blanks on its own line (ANSI off).
void write_centered(std::int16_t row, const ShortText& text);
// Blanks over the rectangle, in the colour in force.
void blank_area(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);
// A frame in the given colour; the inside is left alone and the colour in force restored.
void draw_box(const BoxStyle& style, std::int16_t left, std::int16_t top, std::int16_t right,
              std::int16_t bottom, std::int16_t fg, std::int16_t bg);
// The cursor to column 1, row 23 (ANSI on) before a key is awaited.
void park_cursor();
// The local keyboard's Scroll Lock, read afresh.
bool scroll_lock_on();
