#!/usr/bin/env bash
# A minute of ANSI music on the real clock: its measured length against the sum of its
# notes' periods, for each sound sink that can be opened here. Prints the drift.
#
#   bench/music_timing.sh [BUILD_DIR] [SECONDS]
#
# BUILD_DIR (default: build) must have been configured with the benchmarks on (Google
# Benchmark found); the helper bench/music_timing_bench.cpp is built there. It takes
# about SECONDS x 4 of real time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
seconds=${2:-60}
case $build in /*) ;; *) build=$here/$build ;; esac

if ! cmake --build "$build" -j6 --target music_timing_bench >/dev/null; then
  echo "music_timing.sh: building music_timing_bench in $build failed" >&2
  exit 1
fi
helper=${MUSIC_TIMING_HELPER:-$build/music_timing_bench}
wav=$(mktemp --suffix=.wav)
trap 'rm -f "$wav"' EXIT

# off: the waits alone; wav: the WAV sink; audio:null: the ALSA sink and its feeding
# thread on ALSA's null device (there on every host with the library); audio: the sound
# system, where there is one.
for speaker in off "wav:$wav" audio:null audio; do
  "$helper" --speaker="$speaker" --seconds="$seconds"
done

# The WAV file follows the real clock: its length is the tune's length as it sounded
# (with a 2 ms fade at the end).
if command -v soxi >/dev/null; then
  echo "WAV file: $(soxi -D "$wav") s ($(soxi -r "$wav") Hz, $(soxi -b "$wav") bit, $(soxi -c "$wav") channel)"
fi
