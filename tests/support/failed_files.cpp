/*
 * Drives text files into failing opens, reads and closes, checking return values on the way while
 * the pending error statuses stay untaken.
 */
#include "tests/support/failed_files.h"

#include <fstream>

#include "platform/text_file.h"

bool leave_failed_text_files(const std::string& dir) {
  bool ok = true;
  pc::TextFile missing;
  pc::text_assign(missing, dir + "/no-such-file.txt");
  ok = ok && pc::text_reset(missing) == 2;

  const std::string bad = dir + "/not-a-number.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes the text before
  // the file is opened below.
  std::ofstream(bad, std::ios::binary) << "FAST\r\n";
  pc::TextFile number;
  pc::text_assign(number, bad);
  std::int32_t value = 0;
  ok = ok && pc::text_reset(number) == 0 && !pc::text_read_number(number, value);
  ok = ok && pc::text_close(number) == 0;  // closed; its 106 stays untaken

  pc::TextFile never_opened;
  pc::text_assign(never_opened, bad);
  pc::text_read_line(never_opened);
  ok = ok && pc::text_close(never_opened) == 103;
  return ok;
}
