// The board check on hostile boards: the input, cut at 0xFF bytes, becomes the
// configuration, the drop file, CATEGORY.DAT, a list and a display file (the lists lead to
// the next file first, then hold the input's lines); the check and its menus at a level
// must finish with every problem named and formatted.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fuzz_work_dir.h"
#include "viewer/board_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool entered = chdir(fuzz_work_dir("board").c_str()) == 0;
  if (!entered) abort();
  std::vector<std::string> parts(5);
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && part + 1 < parts.size())
      ++part;
    else
      parts[part] += static_cast<char>(data[i]);
  }
  auto write = [](const std::string& name, const std::string& bytes) {
    fuzz_write_file(fuzz_work_dir("board") + "/" + name, bytes.data(), bytes.size());
  };
  write("door.cfg", parts[0]);
  write("DOOR.SYS", parts[1]);
  write("CATEGORY.DAT", "L.LST,The list,0\r\n" + parts[2]);
  write("L.LST", "D.ANS,The file,0\r\n" + parts[3]);
  write("D.ANS", parts[4]);

  std::int16_t level = size ? static_cast<std::int16_t>(data[0] * 129 - 16000) : 0;
  BoardReport report = check_board("door.cfg", level);
  for (const BoardProblem& p : report.problems)
    if (p.text.empty() || p.file.empty() || p.line < 0 || format_problem(p).empty()) abort();
  if (report.menus.empty()) abort();
  return 0;
}
