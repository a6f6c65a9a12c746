// The code page 437 table and its UTF-8 form.
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace pc {

namespace {

// Codes 0-31 and 127 are the PC's control-code pictures; 32-126 are ASCII.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00-07
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08-0F
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10-17
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18-1F
};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80-87
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88-8F
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90-97
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98-9F
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0-A7
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8-AF
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0-B7
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8-BF
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0-C7
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8-CF
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0-D7
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8-DF
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0-E7
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8-EF
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0-F7
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8-FF
};

// The glyph of a code; 7Fh is the house.
constexpr char32_t glyph_of(int code) {
  if (code < 32) return kLow[code];
  if (code == 0x7F) return 0x2302;
  if (code < 128) return static_cast<char32_t>(code);
  return kHigh[code - 128];
}

// ch in UTF-8 from to, which has room for four bytes; returns how many it took.
constexpr int encode_utf8(char32_t ch, char* to) {
  if (ch < 0x80) {
    to[0] = static_cast<char>(ch);
    return 1;
  }
  if (ch < 0x800) {
    to[0] = static_cast<char>(0xC0 | (ch >> 6));
    to[1] = static_cast<char>(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    to[0] = static_cast<char>(0xE0 | (ch >> 12));
    to[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (ch & 0x3F));
    return 3;
  }
  to[0] = static_cast<char>(0xF0 | (ch >> 18));
  to[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
  to[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
  to[3] = static_cast<char>(0x80 | (ch & 0x3F));
  return 4;
}

// Glyphs of codes 1-31, 127 and 128-255, sorted by glyph, for the way back.
using Reverse = std::array<std::pair<char32_t, std::uint8_t>, 160>;

Reverse build_reverse() {
  Reverse r{};
  std::size_t n = 0;
  for (int code = 1; code < 32; ++code) r[n++] = {kLow[code], static_cast<std::uint8_t>(code)};
  r[n++] = {0x2302, 0x7F};
  for (int code = 128; code < 256; ++code)
    r[n++] = {kHigh[code - 128], static_cast<std::uint8_t>(code)};
  std::sort(r.begin(), r.begin() + n);
  return r;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
  return glyph_of(code);
}

int cp437_from_unicode(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  static const Reverse reverse = build_reverse();
  auto it =
      std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, std::uint8_t>{ch, 0});
  if (it != reverse.end() && it->first == ch) return it->second;
  return -1;
}

void append_utf8(std::string& out, char32_t ch) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(encode_utf8(ch, bytes)));
}

namespace {

// Every code's glyph in UTF-8, as four bytes stored at once: its bytes (one to three),
// then its length in the last byte, which the next code's bytes overwrite.
using Utf8Glyph = std::array<char, 4>;

constexpr auto kUtf8 = [] {
  std::array<Utf8Glyph, 256> table{};
  for (int code = 0; code < 256; ++code) {
    // Every glyph is below 10000h: at most three bytes, and the last is free for the length.
    Utf8Glyph& g = table[static_cast<std::size_t>(code)];
    g[3] = static_cast<char>(encode_utf8(glyph_of(code), g.data()));
  }
  return table;
}();

}  // namespace

char* put_cp437_utf8(char* to, std::string_view text) {
  for (char c : text) {
    const Utf8Glyph& g = kUtf8[static_cast<std::uint8_t>(c)];
    std::memcpy(to, g.data(), g.size());
    to += g[3];
  }
  return to;
}

void append_cp437_utf8(std::string& out, std::string_view text) {
  // Room for the longest form, written through a pointer, then cut to what was written.
  const std::size_t start = out.size();
  out.resize(start + cp437_utf8_room(text.size()));
  char* end = put_cp437_utf8(out.data() + start, text);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  append_cp437_utf8(out, text);
  return out;
}

}  // namespace pc
