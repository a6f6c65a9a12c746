// The text drop-file readers on any file: the first byte picks the reader, the rest is the
// drop file. Each run writes the file into a temporary directory and runs the reader as
// the program on the fake machine; it either fills caller_info or ends with a report.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/caller_info.h"
#include "door/drop_files.h"
#include "platform/dos_files.h"
#include "platform/fake/fake_machine.h"

namespace {

struct Reader {
  const char* file;
  void (*read)();
};
constexpr Reader kReaders[] = {{"DOOR.SYS", read_door_sys},
                               {"DORINFO1.DEF", read_dorinfo1_def},
                               {"CALLINFO.BBS", read_callinfo_bbs},
                               {"SFDOORS.DAT", read_sfdoors_dat}};

const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/kelvaro-fuzz-drop-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    static std::string made = tmpl;
    atexit([] { std::filesystem::remove_all(made); });
    return made;
  }();
  return dir;
}

void (*current_reader)() = nullptr;
void run_reader() {
  current_reader();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Reader& reader = kReaders[data[0] % 4];
  std::string path = work_dir() + "/" + reader.file;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  pc::FakeMachine machine;
  reset_door_state();
  pc::file_open_mode = 2;
  caller_info.drop_path = work_dir() + "\\";
  current_reader = reader.read;
  int code = pc::run_program(run_reader);
  if (code != 0) abort();  // every end of a reader is an orderly one
  unlink(path.c_str());
  return 0;
}
