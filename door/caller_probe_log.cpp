/*
 * Builds log wording about the caller's terminal: the probe's answers become a phrase first, which
 * either line builder then sets beside the profile names.
 */
#include "door/caller_probe_log.h"

const char* caller_profile_name(CallerProfile profile) {
  switch (profile) {
    case CallerProfile::kVt:
      return "vt";
    case CallerProfile::kVtUtf8:
      return "vt-utf8";
    default:
      // Any profile without a case above is logged under this name, including one added later.
      return "ansi-bbs";
  }
}

std::string probe_answers_text(std::uint32_t got, std::uint16_t row1, std::uint16_t col1,
                               std::uint16_t row2, std::uint16_t col2) {
  auto answer = [](std::uint16_t row, std::uint16_t col) {
    return std::to_string(row) + ";" + std::to_string(col);
  };
  // The count decides which positions are read; with 0, all four are ignored.
  if (got == 0) return "no answer";
  if (got == 1) return "the answer " + answer(row1, col1);
  // Counts above 2 also land here, showing two positions: "the answers 1;1 and 1;3".
  return "the answers " + answer(row1, col1) + " and " + answer(row2, col2);
}

std::string probe_start_line(CallerProfile profile, const std::string& answers) {
  return std::string("start: caller terminal ") + caller_profile_name(profile) +
         ", chosen by --caller=auto from " + answers + " within " + std::to_string(kProbeMs) +
         " ms";
}

std::string probe_switch_line(CallerProfile from, CallerProfile to, const std::string& answers,
                              std::uint32_t after_ms) {
  // Starting from a std::string matters: two bare char pointers cannot be added.
  return std::string("caller terminal switched from ") + caller_profile_name(from) + " to " +
         caller_profile_name(to) + " at a clear: " + answers + " came " + std::to_string(after_ms) +
         " ms after the question";
}
