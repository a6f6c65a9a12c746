// Reading back what the WAV speaker wrote: the file's header fields and samples, and the
// runs of sound in it with their moments, lengths and frequencies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wav {

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0, data_bytes = 0;
  std::vector<std::int16_t> samples;
};

// The file as 16-bit samples; a file that is not a complete WAV file fails the test and
// gives an empty Wav.
Wav read_wav(const std::string& path);

struct Segment {
  double start_ms, length_ms, hz;
};

// Runs of sound separated by at least 5 ms of silence, each with its frequency from the
// zero crossings of the wave.
std::vector<Segment> segments(const Wav& w);

}  // namespace wav
