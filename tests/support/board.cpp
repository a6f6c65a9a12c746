/*
 * Lays out a throwaway board directory and builds the command lines that start the door on it.
 * command and door_command only return text, which run can execute; the default t.cfg is a
 * relative name, so the command has to be started from dir.
 */
#include "tests/support/board.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;

namespace e2e {

// A failed popen gives an empty string, just like a command without output, and the exit status is
// dropped.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string quoted(const std::string& s) {
  return "'" + s + "'";
}

Board::Board(std::string_view tag) {
  // The process id keeps parallel test programs apart, the counter the boards within one.
  dir = fs::temp_directory_path() / ("kelvaro_" + std::string(tag) + "_" +
                                     std::to_string(getpid()) + "_" + std::to_string(counter_++));
  // An earlier process with the same id may have left its directory behind.
  fs::remove_all(dir);
  fs::copy(fs::path(KELVARO_SOURCE_DIR) / "examples", dir, fs::copy_options::recursive);
  write("t.cfg", "GAP\r\n.\r\nThe Test Board\r\nfree\r\n0\r\n");
  const char* lines[] = {"COM1:",    "2400",       "8",         "1",   "0",   "Y", "Y",  "Y",
                         "Y",        "JOE CALLER", "SOMEWHERE", "555", "555", "",  "50", "112",
                         "12-19-94", "2700",       "45",        "GR",  "23",  "Y"};
  std::string drop;
  for (const char* l : lines) drop += std::string(l) + "\r\n";
  write("DOOR.SYS", drop);
}

Board::~Board() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void Board::write(const std::string& name, const std::string& text) const {
  std::ofstream(dir / name, std::ios::binary) << text;
}

std::string Board::command(const std::string& options, const std::string& args) const {
  return std::string(KELVARO_BINARY) + " " + options + " " + args;
}

std::string Board::door_command(const std::string& line, const std::string& extra) const {
  return command("--speaker=off --com1=" + line + " " + extra);
}

}  // namespace e2e
