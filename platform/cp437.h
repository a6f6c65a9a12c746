// Code page 437, the PC's character set, in Unicode: every one of the 256 codes as the
// glyph a PC shows for it (the control codes 1-31 and 127 as their pictures: a smiling
// face, card suits, arrows...). The local display draws video memory through it and the
// headless log writes its lines through it in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The glyph of a code. Code 0 is a blank, as on the PC.
char32_t cp437_to_unicode(std::uint8_t code);

// The code whose glyph is ch, or -1 when code page 437 has none (a key typed on the
// sysop's terminal: ASCII stays ASCII, an accented letter becomes its PC code). A blank
// is 20h and a no-break space FFh; the control codes' pictures give codes 1-31 and 127.
int cp437_from_unicode(char32_t ch);

// Appends ch to out in UTF-8.
void append_utf8(std::string& out, char32_t ch);

// A text of code page 437 in UTF-8.
std::string cp437_to_utf8(std::string_view text);
// The same, appended to out: each code through a table of its UTF-8 bytes.
void append_cp437_utf8(std::string& out, std::string_view text);

// The most bytes put_cp437_utf8 writes for a text of size codes: three a code (the
// longest glyph), and one more, since each code is stored as four bytes at once.
constexpr std::size_t cp437_utf8_room(std::size_t size) {
  return 3 * size + 1;
}
// Writes text in UTF-8 from to, which has cp437_utf8_room(text.size()) bytes of room;
// returns the end of what it wrote (the bytes after it are left undefined).
char* put_cp437_utf8(char* to, std::string_view text);

}  // namespace pc
