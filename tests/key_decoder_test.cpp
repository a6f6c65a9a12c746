// The key decoder both sides share: the same characters read under the sysop's rules (Alt
// as an Esc prefix, a cut-off ESC [ or ESC O kept as typed) and the caller's, cursor
// reports, and the Esc delay as a parameter counted from the last character.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::KeyDecoder;
using pc::KeyRules;
using pc::NamedKey;
using pc::TermInput;
using pc::TermInputs;

constexpr KeyRules kSysop{.escape_ms = 50, .alt_prefix = true, .keep_cut_prefix = true};
constexpr KeyRules kCaller{.escape_ms = 250};

// What came, readable: characters as they are, "<Up>" for a named key, "<Alt+d>",
// "<R5,5>" for a cursor report.
std::string text_of(const TermInputs& inputs) {
  static const char* const names[] = {"",     "Up",   "Down",    "Right",     "Left", "Home", "End",
                                      "PgUp", "PgDn", "Ins",     "Del",       "F1",   "F2",   "F3",
                                      "F4",   "F5",   "F6",      "F7",        "F8",   "F9",   "F10",
                                      "F11",  "F12",  "BackTab", "Backspace", "Enter"};
  std::string out;
  for (const TermInput& in : inputs) {
    switch (in.kind) {
      case TermInput::Kind::kChar:
        out.push_back(static_cast<char>(in.ch));
        break;
      case TermInput::Kind::kAlt:
        out += "<Alt+" + std::string(1, static_cast<char>(in.ch)) + ">";
        break;
      case TermInput::Kind::kKey:
        out += "<" + std::string(names[static_cast<int>(in.key)]) + ">";
        break;
      case TermInput::Kind::kReport:
        out += "<R" + std::to_string(in.row) + "," + std::to_string(in.column) + ">";
        break;
    }
  }
  return out;
}

// The characters arrive together; then a long pause.
std::string decode(const std::string& chars, const KeyRules& rules) {
  KeyDecoder d(rules);
  std::string out;
  for (unsigned char c : chars) out += text_of(d.feed(c, 1000));
  out += text_of(d.settle(1000 + rules.escape_ms));
  return out;
}

TEST(KeyDecoder, OneReadingUnderEitherSidesRules) {
  struct Case {
    std::string chars, sysop, caller;
  } cases[] = {
      // the sequences of the common terminals read alike
      {"\x1B[A\x1BOB\x1B[1;5C\x1B[[B\x1B[15~\x1BOt", "<Up><Down><Right><F2><F5><F5>",
       "<Up><Down><Right><F2><F5><F5>"},
      {"\x1B[K\x1B[V\x1B[U\x1B[@\x1B[Z\x1BOM", "<End><PgUp><PgDn><Ins><BackTab><Enter>",
       "<End><PgUp><PgDn><Ins><BackTab><Enter>"},
      // answers: a cursor report, private and unknown sequences, one far too long
      {"\x1B[12;40R\x1B[?1;2c\x1B[200~x\x1B[0;5R", "<R12,40>x", "<R12,40>x"},
      {"\x1B[" + std::string(30, '1') + "Ay", "y", "y"},
      // Esc and a letter or digit: Alt with it for the sysop, Esc and the key for a caller
      {"\033d\0337", "<Alt+d><Alt+7>", "\033d\0337"},
      {"\x1B,\x1B\x1B", "\x1B,\x1B\x1B", "\x1B,\x1B\x1B"},
      // an ESC [ or ESC O that goes no further: as typed for the sysop, dropped for a caller
      {"\x1B[", "\x1B[", ""},
      {"\x1BO", "<Alt+O>", ""},
      {"\x1BO\r", "<Alt+O>\r", "\r"},
      {"\x1B[1;\rz", "\rz", "\rz"},  // a longer one is no key on either side
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.chars, kSysop), c.sysop) << c.chars.substr(1);
    EXPECT_EQ(decode(c.chars, kCaller), c.caller) << c.chars.substr(1);
  }
}

TEST(KeyDecoder, TheEscDelayIsAParameterCountedFromTheLastCharacter) {
  for (std::uint32_t delay : {50u, 250u}) {
    KeyDecoder d(KeyRules{.escape_ms = delay});
    EXPECT_EQ(text_of(d.feed(27, 1000)), "");
    EXPECT_EQ(d.deadline(), 1000 + delay);
    EXPECT_EQ(text_of(d.settle(1000 + delay - 1)), "") << "the rest may still come";
    EXPECT_EQ(text_of(d.feed('[', 1000 + delay - 1)), "");
    EXPECT_EQ(d.deadline(), 1000 + 2 * delay - 1);
    EXPECT_EQ(text_of(d.feed('A', 1000 + 2 * delay - 2)), "<Up>") << delay;
    EXPECT_FALSE(d.deadline().has_value());

    EXPECT_EQ(text_of(d.feed(27, 5000)), "");
    EXPECT_EQ(text_of(d.settle(5000 + delay)), "\x1B");
    EXPECT_EQ(text_of(d.feed('[', 5000 + delay)), "[");
  }
}

TEST(KeyDecoder, AKeyTheTerminalLibraryDecodedEndsWhatCameBefore) {
  KeyDecoder d(kSysop);
  d.feed(27, 0);
  EXPECT_EQ(text_of(d.feed_key(NamedKey::kF1, 0)), "<F1>");  // Esc and F1: Alt+F1, the key
  d.feed(27, 0);
  d.feed('O', 0);
  EXPECT_EQ(text_of(d.feed_key(NamedKey::kUp, 0)), "<Alt+O><Up>");
  KeyDecoder caller(kCaller);
  caller.feed(27, 0);
  caller.feed('[', 0);
  EXPECT_EQ(text_of(caller.feed_key(NamedKey::kUp, 0)), "<Up>");
}

}  // namespace
