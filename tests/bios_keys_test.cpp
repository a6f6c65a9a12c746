// Terminal input to BIOS keys: characters, escape sequences of the common terminals, Alt
// as a prefix or meta bit, the lone Esc after its delay.
#include "platform/posix/terminal/bios_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pc::BiosKeys;
using pc::NamedKey;

std::vector<std::uint16_t> drain(BiosKeys& d) {
  std::vector<std::uint16_t> keys;
  while (d.has_key()) keys.push_back(d.pop_key());
  return keys;
}

// The bytes arrive together; then a long pause.
std::vector<std::uint16_t> decode(const std::string& bytes, bool meta_bit = false) {
  BiosKeys d(meta_bit);
  for (char c : bytes) d.feed_char(static_cast<unsigned char>(c), 0);
  d.expire(1000);
  return drain(d);
}

using Keys = std::vector<std::uint16_t>;

TEST(BiosKeys, CharactersAndControlKeys) {
  struct Case {
    const char* input;
    Keys keys;
  } cases[] = {
      {"a", {0x1E61}},    {"Z", {0x2C5A}},          {"7", {0x0837}},
      {" ", {0x3920}},    {"\r", {0x1C0D}},         {"\x7F", {0x0E08}},  // Backspace
      {"\x08", {0x0E08}}, {"\x03", {0x2E03}},       {"\t", {0x0F09}},
      {"\x1B", {0x011B}}, {"ok", {0x186F, 0x256B}}, {"?", {0x353F}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), c.keys) << c.input;
}

TEST(BiosKeys, EscapeSequencesOfTheCommonTerminals) {
  struct Case {
    const char* input;
    std::uint16_t key;
  } cases[] = {
      {"\x1BOP", 0x3B00},   {"\x1BOS", 0x3E00},   {"\x1B[11~", 0x3B00},  {"\x1B[15~", 0x3F00},
      {"\x1B[17~", 0x4000}, {"\x1B[20~", 0x4300}, {"\x1B[21~", 0x4400},  {"\x1B[23~", 0x8500},
      {"\x1B[24~", 0x8600}, {"\x1B[[A", 0x3B00},  {"\x1B[[E", 0x3F00},   {"\x1B[A", 0x4800},
      {"\x1B[B", 0x5000},   {"\x1B[D", 0x4B00},   {"\x1B[C", 0x4D00},    {"\x1BOA", 0x4800},
      {"\x1B[H", 0x4700},   {"\x1B[F", 0x4F00},   {"\x1B[1~", 0x4700},   {"\x1B[4~", 0x4F00},
      {"\x1B[7~", 0x4700},  {"\x1B[8~", 0x4F00},  {"\x1B[5~", 0x4900},   {"\x1B[6~", 0x5100},
      {"\x1B[2~", 0x5200},  {"\x1B[3~", 0x5300},  {"\x1B[1;5A", 0x4800}, {"\x1B[1;2P", 0x3B00},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.input), Keys{c.key}) << c.input + 1;
}

TEST(BiosKeys, SequencesThatAreNoKeyAreConsumed) {
  // Mouse reports, bracketed paste marks, focus events: nothing reaches the door, and the
  // key after them is read as usual.
  EXPECT_EQ(decode("\x1B[<0;10;5Mx"), Keys{0x2D78});
  EXPECT_EQ(decode("\x1B[200~"), Keys{});
  EXPECT_EQ(decode("\x1B[I\x1B[O"), Keys{});
  EXPECT_EQ(decode("\x1B[99~"), Keys{});
  // A control character cuts a sequence off: the character counts.
  EXPECT_EQ(decode("\x1B[1\r"), Keys{0x1C0D});
}

TEST(BiosKeys, AltAsEscapePrefixOrMetaBit) {
  EXPECT_EQ(decode("\x1B"
                   "d"),
            Keys{0x2000});  // Alt+D, the sysop's shell
  EXPECT_EQ(decode("\x1B"
                   "D"),
            Keys{0x2000});
  EXPECT_EQ(decode("\x1B"
                   "x"),
            Keys{0x2D00});
  EXPECT_EQ(decode("\x1B"
                   "1"),
            Keys{0x7800});
  EXPECT_EQ(decode("\x1B"
                   "0"),
            Keys{0x8100});
  EXPECT_EQ(decode("\x1B"
                   "O"),
            Keys{0x1800});  // Alt+O once nothing follows
  // Alt with a key that has no Alt code: Esc, then the key.
  EXPECT_EQ(decode("\x1B"
                   ","),
            (Keys{0x011B, 0x332C}));
  // Esc Esc: two Escs.
  EXPECT_EQ(decode("\x1B\x1B"), (Keys{0x011B, 0x011B}));
  // On an 8-bit terminal the high bit is Alt; in UTF-8 the same code is a letter.
  EXPECT_EQ(decode("\xE4", true), Keys{0x2000});
  BiosKeys utf8;
  utf8.feed_char(0xE4, 0);    // ä
  utf8.feed_char(0x4E00, 0);  // a character the PC has no code for is dropped
  EXPECT_EQ(drain(utf8), Keys{0x0084});
}

TEST(BiosKeys, LoneEscapeWaitsForItsDelay) {
  BiosKeys d;
  d.feed_char(27, 1000);
  ASSERT_TRUE(d.deadline().has_value());
  EXPECT_EQ(*d.deadline(), 1000 + BiosKeys::kEscapeDelayMs);
  d.expire(1000 + BiosKeys::kEscapeDelayMs - 1);
  EXPECT_FALSE(d.has_key());  // still maybe the start of a sequence
  d.feed_char('d', 1000 + BiosKeys::kEscapeDelayMs - 1);
  EXPECT_EQ(drain(d), Keys{0x2000});
  EXPECT_FALSE(d.deadline().has_value());

  d.feed_char(27, 2000);
  d.expire(2000 + BiosKeys::kEscapeDelayMs);
  d.feed_char('d', 2000 + BiosKeys::kEscapeDelayMs);  // too late to be Alt
  EXPECT_EQ(drain(d), (Keys{0x011B, 0x2064}));

  // An unfinished sequence at its deadline is the keys it was typed as.
  d.feed_char(27, 3000);
  d.feed_char('[', 3000);
  d.expire(3100);
  EXPECT_EQ(drain(d), (Keys{0x011B, 0x1A5B}));
}

TEST(BiosKeys, KeysTheTerminalLibraryDecoded) {
  BiosKeys d;
  d.feed_key(NamedKey::kF1, 0);
  d.feed_key(NamedKey::kF9, 0);
  d.feed_key(NamedKey::kF12, 0);
  d.feed_key(NamedKey::kBackspace, 0);
  d.feed_key(NamedKey::kEnter, 0);
  d.feed_key(NamedKey::kDelete, 0);
  EXPECT_EQ(drain(d), (Keys{0x3B00, 0x4300, 0x8600, 0x0E08, 0x1C0D, 0x5300}));
  // Esc right before a decoded key is Alt with it: the key alone.
  d.feed_char(27, 0);
  d.feed_key(NamedKey::kUp, 0);
  EXPECT_EQ(drain(d), Keys{0x4800});
}

}  // namespace
