// A run of glyphs that ends before the window's right edge, drawn at the cursor: most runs
// of art are of this kind, and the ANSI parser draws them through this inline step, with
// no call, before it reads on. A run that reaches the edge wraps, which console_put_glyphs
// does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "door/console.h"
#include "platform/pc.h"

namespace console_row_detail {

#ifdef __SSE2__
// The glyphs a single masked store draws. From the screen's last cell, its 16 cells reach
// 30 bytes past the screen.
constexpr std::size_t kShortRun = 16;
static_assert(pc::VideoMemory::kSpareAfter >= 2 * kShortRun - 2);

// Bytes read 32 at a time from 32 - 2n on: the first 2n of them set, the rest clear, the
// mask of n cells.
alignas(64) inline constexpr std::uint8_t kCellMask[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The cells from c on take the n glyphs of run (at most kShortRun) in attr, the cells after
// them up to kShortRun keep theirs: 16 cells in two masked stores whatever n is, so a run's
// length costs no branch. The 16 characters from run must be readable; the 16 cells from a
// cell of video memory lie in its buffer, the last ones in its spare bytes.
inline void fill_short_run(std::uint8_t* c, const char* run, std::size_t n, std::uint8_t attr) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
  const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
  const std::uint8_t* mask = kCellMask + 32 - 2 * n;
  const __m128i low_mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i high_mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + 16));
  auto* low = reinterpret_cast<__m128i*>(c);
  auto* high = reinterpret_cast<__m128i*>(c + 16);
  const __m128i old_low = _mm_loadu_si128(low), old_high = _mm_loadu_si128(high);
  // old ^ ((old ^ new) & mask): the new cells where the mask is set, the old ones elsewhere.
  const __m128i new_low = _mm_unpacklo_epi8(chars, attrs);
  const __m128i new_high = _mm_unpackhi_epi8(chars, attrs);
  _mm_storeu_si128(
      low, _mm_xor_si128(old_low, _mm_and_si128(_mm_xor_si128(old_low, new_low), low_mask)));
  _mm_storeu_si128(
      high, _mm_xor_si128(old_high, _mm_and_si128(_mm_xor_si128(old_high, new_high), high_mask)));
}

// The 16 cells from c take the 16 glyphs from run in attrs (the attribute in every byte).
inline void store_16_cells(std::uint8_t* c, const char* run, __m128i attrs) {
  const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm_unpacklo_epi8(chars, attrs));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 16), _mm_unpackhi_epi8(chars, attrs));
}
#endif

// Cells from c on take the glyphs of run in attr, one cell (glyph, attribute) each: 16 at
// a time while they last, the last 16 (which may overlap the ones before) for the rest.
inline void fill_cells(std::uint8_t* c, const char* run, std::size_t n, std::uint8_t attr) {
#ifdef __SSE2__
  if (n >= kShortRun) {
    const __m128i attrs = _mm_set1_epi8(static_cast<char>(attr));
    for (std::size_t i = 0; i + kShortRun <= n; i += kShortRun)
      store_16_cells(c + 2 * i, run + i, attrs);
    store_16_cells(c + 2 * (n - kShortRun), run + n - kShortRun, attrs);
    return;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    c[i * 2] = static_cast<std::uint8_t>(run[i]);
    c[i * 2 + 1] = attr;
  }
}

}  // namespace console_row_detail

// Draws glyphs at the cursor in the current attribute, the cursor after them, when they end
// before the window's right edge; glyphs that reach it are left undrawn (false). The
// characters from glyphs up to readable_end may be read ahead.
[[gnu::always_inline]] inline bool console_fill_row(std::string_view glyphs,
                                                    [[maybe_unused]] const char* readable_end) {
  using namespace console_row_detail;
  pc::Video& v = pc::video();
  const int room = console.right - v.cursor_col + 1;
  if (static_cast<std::ptrdiff_t>(glyphs.size()) >= room) return false;
  std::uint8_t* c = v.memory.data() + pc::cell_offset(v.cursor_col, v.cursor_row);
#ifdef __SSE2__
  if (glyphs.size() <= kShortRun && readable_end - glyphs.data() >= std::ptrdiff_t{kShortRun})
    fill_short_run(c, glyphs.data(), glyphs.size(), console.attr);
  else
#endif
    fill_cells(c, glyphs.data(), glyphs.size(), console.attr);
  v.cursor_col = static_cast<std::uint8_t>(v.cursor_col + glyphs.size());
  ++v.generation;
  return true;
}
