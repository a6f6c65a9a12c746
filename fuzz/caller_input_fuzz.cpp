// Feeds arbitrary bytes, with arbitrary pauses between them, to the caller-terminal input
// decoder in each profile: random bytes, sequences cut short, long runs of digits in a
// report. Checks that no key comes that the bytes do not hold: never more keys than
// bytes, a named key only for an ESC that opened its sequence, a cursor report only for
// an R that ended one, and without ESC, CR or UTF-8 every byte is its own key.
#include <cstdint>
#include <cstdlib>

#include "door/caller_terminal.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  CallerInput in;
  in.profile = static_cast<CallerProfile>(data[0] % 3);
  std::uint32_t now = 0;
  std::size_t bytes = 0, escapes = 0, finals_r = 0, keys = 0, named = 0;
  bool plain = true;  // no ESC, no CR, no byte of 80h or above in UTF-8
  // Each input byte is a line byte; a 0xFE before it is a pause of the next byte's value
  // in tens of milliseconds, so sequences are cut by the lone-Esc bound at any place.
  for (std::size_t i = 1; i < size; ++i) {
    std::uint8_t b = data[i];
    if (b == 0xFE && i + 1 < size) {
      now += data[++i] * 10u;
      in.settle(now);
    } else {
      ++bytes;
      escapes += b == 27;
      finals_r += b == 'R';
      plain &= b != 27 && b != 13 && !(in.profile == CallerProfile::kVtUtf8 && b >= 0x80);
      in.feed(b, now);
    }
    while (in.has_key()) {
      CallerKey k = in.take_key();
      ++keys;
      if (k.name != NamedKey::kNone) ++named;
    }
    check(keys <= bytes);
    check(named <= escapes);
    check(in.reports <= finals_r);
  }
  in.settle(now + kLoneEscMs);
  while (in.has_key()) {
    in.take_key();
    ++keys;
  }
  check(keys <= bytes);
  if (plain) check(keys == bytes);
  return 0;
}
