// Rounding to the nearest integer, halves away from zero, as std::lround does, written out
// so that the program needs no maths library for it (lround was the one function it took
// from there, and the library's pages cost every node).
#pragma once

namespace pc {

// x rounded to the nearest integer, halves away from zero; 0 for NaN and for values past
// +-9e18, which no caller gives (a tone's divisor, a note's length, a sample).
inline long round_to_long(double x) {
  if (!(x > -9e18 && x < 9e18)) return 0;
  const long whole = static_cast<long>(x);  // toward zero
  const double fraction = x - static_cast<double>(whole);
  if (fraction >= 0.5) return whole + 1;
  if (fraction <= -0.5) return whole - 1;
  return whole;
}

}  // namespace pc
