// The platform's command-line options: the --options before the door's own parameters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/caller_settings.h"

namespace pc {

enum class ConsoleChoice { kAutomatic, kTerminal, kHeadless };

struct Options {
  // The host line behind COM1..COM4; given[i] when --comN named it.
  std::array<std::string, 4> com_lines{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  std::array<bool, 4> com_given{};
  ConsoleChoice console = ConsoleChoice::kAutomatic;
  std::string speaker;  // empty: audio, then the console speaker, then silence
  bool scroll_lock = false;
  std::vector<std::pair<char, std::string>> drives;  // --drive=X:DIR, in order
  std::string monitor;  // --monitor=PATH: the socket that offers the local screen
  std::string watch;    // --watch PATH: watch the node at PATH instead of running the door
  std::string drop;     // --drop=PATH: the drop file or its directory; empty: the configuration's
  CallerTerminal caller = CallerTerminal::kAuto;  // --caller
  bool end_on_hangup = false;                     // --end-on-hangup
  // --log=PATH or --log=syslog: where the sysop's messages and the session's start and
  // end go; empty when not given.
  std::string log;
  // --node=N: the node number for the {node} token of the --log, --monitor and --drop
  // paths; -1 when not given (the drop file's node then stands in for --log and --monitor).
  int node = -1;
  bool help = false;
  bool version = false;
  // --check [--level=N]: check the board of the configuration instead of running the door.
  bool check = false;
  bool level_given = false;
  std::int16_t level = 0;
  // The program name and the door's parameters (configuration file, LOCAL, ...).
  std::vector<std::string> params;
};

struct ParsedOptions {
  bool ok = false;
  std::string error;  // why not, one line, when !ok
  Options options;
};

// Takes the leading options off argv. An argument that does not begin with "--" ends
// them, as does "--" itself (which is dropped).
ParsedOptions parse_options(const std::vector<std::string>& args);

// True when the door parameters ask for local mode (the second one is LOCAL in any case).
bool local_mode(const Options& options);

// A --comN line that carries the caller on standard input or output.
bool line_on_stdio(const std::string& line);

std::string help_text(const std::string& program);
std::string version_text();

}  // namespace pc
