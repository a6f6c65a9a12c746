// The code page 437 table: the PC glyphs, the way back from a typed character, UTF-8.
#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, GlyphsOfTheControlCodesTheLettersAndTheGraphics) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  } cases[] = {
      {0x00, 0x0020}, {0x01, 0x263A}, {0x07, 0x2022}, {0x0D, 0x266A}, {0x1A, 0x2192},
      {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 'A'},    {0x7E, '~'},
      {0x7F, 0x2302}, {0x80, 0x00C7}, {0x9E, 0x20A7}, {0xAE, 0x00AB}, {0xAF, 0x00BB},
      {0xB0, 0x2591}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE6, 0x00B5},
      {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pc::cp437_to_unicode(c.code), c.glyph) << "code " << int(c.code);
}

TEST(Cp437, NoCodeIsATerminalControlCharacter) {
  // Video memory reaches the terminal only through this table: no code may come out as a
  // C0 or C1 control, DEL, or anything that is not a single glyph.
  for (int code = 0; code < 256; ++code) {
    char32_t g = pc::cp437_to_unicode(static_cast<std::uint8_t>(code));
    EXPECT_GE(g, 0x20u) << code;
    EXPECT_FALSE(g >= 0x7F && g < 0xA0) << code;
  }
}

TEST(Cp437, EveryGlyphLeadsBackToItsCode) {
  for (int code = 1; code < 256; ++code)
    EXPECT_EQ(pc::cp437_from_unicode(pc::cp437_to_unicode(static_cast<std::uint8_t>(code))), code);
  EXPECT_EQ(pc::cp437_from_unicode(U' '), 0x20);
  EXPECT_EQ(pc::cp437_from_unicode(U'\u00E9'), 0x82);  // é typed on the terminal
  EXPECT_EQ(pc::cp437_from_unicode(U'\u4E00'), -1);    // no PC code
  EXPECT_EQ(pc::cp437_from_unicode(U'\u20AC'), -1);    // the euro came after the PC
}

TEST(Cp437, TextInUtf8) {
  EXPECT_EQ(pc::cp437_to_utf8("\xAE Varnel v1.0 \xAF"), "\u00AB Varnel v1.0 \u00BB");
  EXPECT_EQ(pc::cp437_to_utf8("\xFE ERROR"), "\u25A0 ERROR");
  EXPECT_EQ(pc::cp437_to_utf8(std::string_view("\x00\x1B\xC4", 3)), " \u2190\u2500");
  std::string four;
  pc::append_utf8(four, U'\U0001F600');
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");

  // Every code in one text, after text already there: each glyph whole, in its own length
  // (one, two or three bytes), none cut short or run into the next.
  std::string all;
  std::string expected = "kept ";
  for (int code = 0; code < 256; ++code) {
    all.push_back(static_cast<char>(code));
    pc::append_utf8(expected, pc::cp437_to_unicode(static_cast<std::uint8_t>(code)));
  }
  std::string out = "kept ";
  pc::append_cp437_utf8(out, all);
  EXPECT_EQ(out, expected);
}

}  // namespace
