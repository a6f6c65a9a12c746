// PCBOARD.SYS and USERS on any bytes. Byte 0: bit 0 makes PCBOARD.SYS one byte short,
// bit 1 keeps the record number from the bytes (otherwise byte 1 picks a record near the
// start). The next 128 bytes form PCBOARD.SYS, the rest is USERS. The reader runs as the
// program on the fake machine and either fills caller_info or ends with a report.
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

const std::string& work_dir() {
  return fuzz_work_dir("pcb");
}

void put(const std::string& name, const std::uint8_t* data, std::size_t size) {
  fuzz_write_file(work_dir() + "/" + name, data, size);
}

void run_reader() {
  read_pcboard_sys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint8_t flags = data[0];
  bool short_pcb = flags & 1;
  std::uint8_t record = data[1];
  data += 2;
  size -= 2;
  std::size_t pcb_size = size < 128 ? size : 128;
  std::uint8_t pcb[128] = {};
  for (std::size_t i = 0; i < pcb_size; ++i) pcb[i] = data[i];
  // Keep the record number in reach of a small USERS file most of the time.
  if (!(flags & 2)) {
    pcb[23] = static_cast<std::uint8_t>(record % 8);
    pcb[24] = 0;
  }
  put("PCBOARD.SYS", pcb, short_pcb ? 127 : 128);
  put("USERS", data + pcb_size, size - pcb_size);

  DoorMachine machine;
  caller_info.drop_path = work_dir() + "\\";
  int code = pc::run_program(run_reader);
  if (code != 0) abort();
  return 0;
}
