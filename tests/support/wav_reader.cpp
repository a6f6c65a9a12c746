/*
 * Loads a WAV file into memory, checks its fixed 44-byte header and decodes the samples, from
 * which segments then measures the stretches of sound. Times and frequencies rest on the rate in
 * the header and on one sample per moment, so they hold for mono.
 */
#include "tests/support/wav_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace wav {

namespace {

std::uint32_t le(const std::vector<unsigned char>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  // Little-endian, highest byte first into v: the bytes 44 AC give 0xAC44, which is 44100.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

}  // namespace

Wav read_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  Wav w;
  // The size test comes first because the checks after it read fixed offsets. The RIFF size leaves
  // out its own first 8 bytes.
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " ||
      std::string(b.begin() + 36, b.begin() + 40) != "data" || le(b, 4, 4) + 8 != b.size()) {
    ADD_FAILURE() << "not a complete WAV file: " << path;
    return w;
  }
  w.format = static_cast<std::uint16_t>(le(b, 20, 2));
  w.channels = static_cast<std::uint16_t>(le(b, 22, 2));
  w.rate = le(b, 24, 4);
  w.bits = static_cast<std::uint16_t>(le(b, 34, 2));
  w.data_bytes = le(b, 40, 4);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) {
    w.samples.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  }
  return w;
}

std::vector<Segment> segments(const Wav& w) {
  std::vector<Segment> out;
  const std::size_t gap = w.rate / 200;
  std::size_t i = 0, n = w.samples.size();
  while (i < n) {
    while (i < n && w.samples[i] == 0) ++i;
    if (i == n) break;
    std::size_t begin = i, last = i, zeros = 0;
    for (; i < n && zeros < gap; ++i) {
      if (w.samples[i] == 0) {
        ++zeros;
      } else {
        zeros = 0;
        last = i;
      }
    }
    int crossings = 0, sign = 0;
    std::size_t first_cross = 0, last_cross = 0;
    for (std::size_t k = begin; k <= last; ++k) {
      int s = w.samples[k] > 0 ? 1 : w.samples[k] < 0 ? -1 : 0;
      // sign outlasts zero samples, so +, 0, - counts as one crossing.
      if (s != 0 && sign != 0 && s != sign) {
        if (crossings == 0) first_cross = k;
        last_cross = k;
        ++crossings;
      }
      if (s != 0) sign = s;
    }
    double cross_span = static_cast<double>(last_cross - first_cross) / w.rate;
    // Neighbouring crossings lie half a period apart: 5 crossings over 2 ms give 4 / 2 / 0.002 =
    // 1000 Hz.
    double hz = crossings > 1 ? (crossings - 1) / 2.0 / cross_span : 0;
    out.push_back({begin * 1000.0 / w.rate, (last + 1 - begin) * 1000.0 / w.rate, hz});
    i = last + 1;
  }
  return out;
}

}  // namespace wav
