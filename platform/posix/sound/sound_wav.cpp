/*
 * Turns held tones into samples by the clock. Before the tone changes, catch_up renders the old
 * one up to the present, so a tone fills the time it was held. frames_ counts what is already
 * written, and both the next catch-up and the header's sizes come from it. The header goes out
 * first with no samples counted and is later rewritten in place.
 */
#include "platform/posix/sound/sound_wav.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {

constexpr std::uint32_t kHeaderBytes = 44;
// RIFF sizes are 32 bits; stop well before they wrap.
constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - kHeaderBytes) / 2 - 1;

void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, static_cast<std::uint16_t>(v));
  put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::unique_ptr<WavSink> WavSink::open(const std::string& path, std::string& why) {
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (!file) {
    why = path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<WavSink> sink(new WavSink(file, Clock::now()));
  sink->write_header();
  return sink;
}

WavSink::WavSink(std::FILE* file, Clock::time_point start) : file_(file), start_(start) {}

WavSink::~WavSink() {
  catch_up(Clock::now());
  // Let a tone that was still sounding fade out rather than stop on a click.
  wave_.set_tone(0);
  // The fade takes 0.002 * 22050 = 44.1 samples, cut to 44; the extra one lets the amplitude reach
  // zero.
  std::array<std::int16_t, static_cast<std::size_t>(kRate * SquareWave::kFadeSeconds) + 1> tail{};
  wave_.render(tail.data(), tail.size());
  if (!full_) {
    std::fwrite(tail.data(), sizeof tail[0], tail.size(), file_);
    frames_ += tail.size();
  }
  write_header();
  std::fclose(file_);
}

void WavSink::set_tone(double hz) {
  catch_up(Clock::now());
  wave_.set_tone(hz);
}

void WavSink::flush() {
  catch_up(Clock::now());
  write_header();
}

void WavSink::catch_up(Clock::time_point now) {
  if (full_) return;
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
  // Counted from the start rather than from the last call, so rounding does not add up: at 0.5 s
  // the target is 11025, and with 11000 frames written 25 follow.
  std::uint64_t target = static_cast<std::uint64_t>(elapsed) * kRate / 1000000000ull;
  if (target > kMaxFrames) {
    target = kMaxFrames;
    full_ = true;
  }
  std::array<std::int16_t, 4096> chunk;
  while (frames_ < target) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), target - frames_));
    wave_.render(chunk.data(), n);
    // The samples are little-endian on every host Kelvaro builds for.
    std::fwrite(chunk.data(), sizeof chunk[0], n, file_);
    frames_ += n;
  }
}

void WavSink::write_header() {
  std::uint8_t h[kHeaderBytes];
  std::uint32_t data_bytes = static_cast<std::uint32_t>(frames_ * 2);
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own tag and length, 8 bytes: 11025 frames give 22050 data bytes
  // and 22086 here.
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);     // format chunk size
  put16(h + 20, 1);      // PCM
  put16(h + 22, 1);      // mono
  put32(h + 24, kRate);  // samples a second
  put32(h + 28, kRate * 2);
  put16(h + 32, 2);   // bytes a frame
  put16(h + 34, 16);  // bits a sample
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
  long end = std::ftell(file_);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  // On open the end is 0 and the write itself stops at 44, where samples start; later the position
  // must go back, or new samples would overwrite old ones.
  if (end > static_cast<long>(kHeaderBytes)) std::fseek(file_, end, SEEK_SET);
  std::fflush(file_);
}

}  // namespace pc
