// The text drop-file readers on any file: the first byte picks the reader (and the name
// the file is written under), the rest is the drop file. Each run writes the file into a temporary
// directory and runs the reader as the program on the fake machine; it either fills caller_info or
// ends with a report.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "door/caller_info.h"
#include "door/drop_files.h"
#include "platform/dos_files.h"
#include "tests/support/door_machine.h"
#include "tests/support/fuzz_work_dir.h"

namespace {

struct Reader {
  const char* file;
  void (*read)();
};
constexpr Reader kReaders[] = {{"DOOR.SYS", read_door_sys},
                               {"DORINFO1.DEF", read_dorinfo1_def},
                               {"CALLINFO.BBS", read_callinfo_bbs},
                               {"SFDOORS.DAT", read_sfdoors_dat},
                               {"DOOR32.SYS", read_door32_sys},
                               {"dorinfo7.def", read_dorinfo1_def}};  // a node's DORINFOn.DEF
constexpr std::size_t kReaderCount = sizeof kReaders / sizeof kReaders[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Reader& reader = kReaders[data[0] % kReaderCount];
  const std::string& dir = fuzz_work_dir("drop");
  std::string path = dir + "/" + reader.file;
  fuzz_write_file(path, data + 1, size - 1);
  DoorMachine machine;
  caller_info.drop_path = dir + "\\";
  int code = pc::run_program(reader.read);
  if (code != 0) abort();  // every end of a reader is an orderly one
  unlink(path.c_str());
  return 0;
}
