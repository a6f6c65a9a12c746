// Feeds arbitrary characters, with arbitrary pauses and keys the terminal library named,
// to the key decoder under the sysop's rules and the caller's. Checks that no key comes
// that the input does not hold: never more than a thing for each character and named key
// fed, Alt, a named key or a report only for an Esc that began it (or a named key fed),
// and without Esc every character is itself.
#include <cstdint>
#include <cstdlib>

#include "platform/key_decoder.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The first byte picks the side: odd the sysop's rules, even the caller's.
pc::KeyRules rules_of(std::uint8_t first) {
  if (first & 1) return pc::KeyRules{.escape_ms = 50, .alt_prefix = true, .keep_cut_prefix = true};
  return pc::KeyRules{.escape_ms = 250};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const pc::KeyRules rules = rules_of(data[0]);
  pc::KeyDecoder decoder(rules);
  std::uint64_t now = 0;
  std::size_t fed = 0, escapes = 0, named_fed = 0, out = 0, special = 0;
  bool plain = true;  // no Esc fed
  auto count = [&](const pc::TermInputs& inputs) {
    for (const pc::TermInput& in : inputs) {
      ++out;
      if (in.kind != pc::TermInput::Kind::kChar) ++special;
    }
  };
  // A byte 0xFE before a byte is a pause of its value in milliseconds, 0xFD a key the
  // terminal library named (its value modulo the names); a byte 0xFC before two more is a
  // code point above the bytes. Every other byte is a character.
  for (std::size_t i = 1; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b == 0xFE && i + 1 < size) {
      now += data[++i];
      count(decoder.settle(now));
    } else if (b == 0xFD && i + 1 < size) {
      ++named_fed;
      count(decoder.feed_key(static_cast<pc::NamedKey>(1 + data[++i] % 25), now));
    } else {
      char32_t ch = b;
      if (b == 0xFC && i + 2 < size) {
        ch = 0x100u + (static_cast<char32_t>(data[i + 1]) << 8 | data[i + 2]);
        i += 2;
      }
      ++fed;
      escapes += ch == 27;
      plain &= ch != 27;
      count(decoder.feed(ch, now));
    }
    check(out <= fed + named_fed);
    check(special <= escapes + named_fed);
  }
  count(decoder.settle(now + rules.escape_ms));
  check(!decoder.reading_sequence());
  check(out <= fed + named_fed);
  if (plain) check(out == fed + named_fed);
  return 0;
}
