// Parsing of the platform's options, and the --help text.
#include "platform/posix/machine/options.h"

#include <cctype>
#include <cstdlib>

#include "platform/ascii_text.h"
#include "platform/posix/sound/host_sound.h"
#include "version.h"

namespace pc {

namespace {

bool starts_with(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

ParsedOptions failure(std::string why) {
  ParsedOptions r;
  r.error = std::move(why);
  return r;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options& o = result.options;
  o.params.push_back(args.empty() ? std::string("kelvaro") : args[0]);
  std::size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-h") {
      o.help = true;
      continue;
    }
    // A configuration file is never named like a short option: -v, -V or -x is a mistyped
    // option, not the file (one that begins with a dash follows "--").
    if (arg.size() > 1 && arg[0] == '-' && arg[1] != '-')
      return failure("unknown option '" + arg + "'" +
                     (arg == "-v" || arg == "-V" ? " (the version is --version)" : "") +
                     "; a configuration file whose name begins with '-' goes after '--'");
    if (!starts_with(arg, "--")) break;

    std::string name = arg, value;
    bool has_value = false;
    if (auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    auto needs_value = [&]() -> bool { return has_value && !value.empty(); };
    // A path option takes its value after "=" or as the next argument.
    auto path_value = [&]() -> bool {
      if (!has_value && i + 1 < args.size()) {
        value = args[++i];
        has_value = true;
      }
      return needs_value();
    };

    if (name == "--help" && !has_value) {
      o.help = true;
    } else if (name == "--version" && !has_value) {
      o.version = true;
    } else if (name == "--check" && !has_value) {
      o.check = true;
    } else if (name == "--level") {
      char* end = nullptr;
      long level = has_value ? std::strtol(value.c_str(), &end, 10) : 0;
      if (!needs_value() || *end != '\0' || level < -32768 || level > 32767)
        return failure("invalid security level '" + value +
                       "': use --level=N, N from -32768 to 32767");
      o.level = static_cast<std::int16_t>(level);
      o.level_given = true;
    } else if (name.size() == 6 && starts_with(name, "--com") && name[5] >= '1' && name[5] <= '4') {
      if (!needs_value()) return failure("option '" + name + "' needs a line: " + name + "=LINE");
      o.com_lines[name[5] - '1'] = value;
      o.com_given[name[5] - '1'] = true;
    } else if (name == "--console") {
      if (value == "terminal") {
        o.console = ConsoleChoice::kTerminal;
      } else if (value == "headless") {
        o.console = ConsoleChoice::kHeadless;
      } else {
        return failure("invalid console '" + value + "': use --console=terminal or headless");
      }
    } else if (name == "--speaker") {
      if (!needs_value() || !valid_speaker_text(value))
        return failure("invalid speaker '" + value + "': use audio, console, wav:PATH or off");
      o.speaker = value;
    } else if (name == "--scroll-lock") {
      if (value == "on") {
        o.scroll_lock = true;
      } else if (value == "off") {
        o.scroll_lock = false;
      } else {
        return failure("invalid Scroll Lock state '" + value + "': use --scroll-lock=on or off");
      }
    } else if (name == "--drop") {
      if (!needs_value()) return failure("option '--drop' needs a path: --drop=PATH");
      if (value.size() > 255) return failure("drop path too long: at most 255 characters");
      o.drop = value;
    } else if (name == "--caller") {
      if (value == "ansi-bbs") {
        o.caller = CallerTerminal::kAnsiBbs;
      } else if (value == "vt") {
        o.caller = CallerTerminal::kVt;
      } else if (value == "vt-utf8") {
        o.caller = CallerTerminal::kVtUtf8;
      } else if (value == "auto") {
        o.caller = CallerTerminal::kAuto;
      } else {
        return failure("invalid caller terminal '" + value +
                       "': use --caller=ansi-bbs, vt, vt-utf8 or auto");
      }
    } else if (name == "--end-on-hangup" && !has_value) {
      o.end_on_hangup = true;
    } else if (name == "--drive") {
      bool letter = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                    value[1] == ':';
      if (!letter) return failure("invalid drive mapping '" + value + "': use --drive=X:DIRECTORY");
      o.drives.emplace_back(ascii_upper(value[0]), value.substr(2));
    } else if (name == "--monitor") {
      if (!path_value()) return failure("option '--monitor' needs a socket path: --monitor=PATH");
      o.monitor = value;
    } else if (name == "--watch") {
      if (!path_value()) return failure("option '--watch' needs a socket path: --watch PATH");
      o.watch = value;
    } else if (name == "--node") {
      char* end = nullptr;
      long node = has_value ? std::strtol(value.c_str(), &end, 10) : -1;
      if (!needs_value() || *end != '\0' || node < 0 || node > 65535)
        return failure("invalid node number '" + value + "': use --node=N, N from 0 to 65535");
      o.node = static_cast<int>(node);
    } else if (name == "--log") {
      if (!needs_value()) return failure("option '--log' needs a file: --log=PATH or --log=syslog");
      o.log = value;
    } else {
      return failure("unknown option '" + arg + "'");
    }
  }
  for (; i < args.size(); ++i) o.params.push_back(args[i]);
  if (o.level_given && !o.check) return failure("option '--level' belongs to '--check'");
  if (o.check && !o.help && !o.version && o.params.size() != 2)
    return failure("'--check' needs the configuration file and nothing else: --check CONFIG");
  result.ok = true;
  return result;
}

bool local_mode(const Options& options) {
  if (options.params.size() < 3) return false;
  return upcase_text(options.params[2]) == "LOCAL";
}

bool line_on_stdio(const std::string& line) {
  return line == "stdio" || line == "fd:0" || line == "fd:1" || line == "telnet:0" ||
         line == "telnet:1";
}

std::string version_text() {
  return std::string("kelvaro ") + KELVARO_VERSION + "\n";
}

std::string help_text(const std::string& program) {
  return "Usage: " + program +
         " [OPTION]... CONFIG [LOCAL]\n"
         "  or:  " +
         program +
         " --watch PATH\n"
         "Kelvaro, an ANSI art and text file viewer door for BBS callers.\n"
         "\n"
         "The BBS starts the door with its configuration file CONFIG after writing the\n"
         "caller's drop file. With LOCAL (any letter case) as the second parameter the door\n"
         "runs for a person at the local keyboard: it asks for a name and opens no line.\n"
         "\n"
         "Options (before CONFIG; \"--\" ends them):\n"
         "  --com1=LINE .. --com4=LINE\n"
         "                       the line behind COM1..COM4 (default /dev/ttyS0..3):\n"
         "                         PATH          a serial device\n"
         "                         fd:N          an inherited descriptor, raw bytes\n"
         "                         telnet:N      an inherited socket speaking telnet\n"
         "                         tcp:HOST:PORT a connection the door makes at start\n"
         "                         stdio         standard input and output\n"
         "                       a line is opened when the door opens its port\n"
         "  --console=terminal|headless\n"
         "                       draw the local screen on this terminal, or draw nothing\n"
         "                       (default: terminal in local mode, headless otherwise);\n"
         "                       headless, the local messages go to the log, else to\n"
         "                       standard error unless it may reach the caller (the\n"
         "                       line is stdio, standard error is a socket, a\n"
         "                       pseudo-terminal or the caller's line), else to syslog,\n"
         "                       else (no /dev/log) to /tmp/kelvaro-UID.log\n"
         "  --log=PATH|syslog    append the local messages and a line for the start and\n"
         "                       the end of each session to the file PATH, or send them\n"
         "                       to syslog\n"
         "  --node=N             the node number that {node} stands for in the paths of\n"
         "                       --log, --monitor and --drop (default: the drop file's\n"
         "                       node, for --log and --monitor)\n"
         "  --speaker=audio|console|wav:PATH|off\n"
         "                       where the PC speaker's music goes (default: audio, then\n"
         "                       the console speaker, then silence)\n"
         "  --scroll-lock=on|off\n"
         "                       the first state of Scroll Lock (default off); music in\n"
         "                       display files plays while it is on\n"
         "  --drive=X:DIR        DOS drive X: is the directory DIR\n"
         "  --monitor=PATH       offer the local screen (status bar included) on the Unix\n"
         "                       socket PATH, mode 0600, removed when the door ends; the\n"
         "                       sysop watches and steers the node with --watch PATH\n"
         "  --watch PATH         attach to the node whose door offers PATH: its screen\n"
         "                       drawn live, and F6, F7, F9, F10 (chat), Home and F12\n"
         "                       sent to it; Ctrl-C detaches, the door runs on\n"
         "  --drop=PATH          the drop file, or the directory that holds it, in place\n"
         "                       of the drop directory on line 2 of CONFIG (so that one\n"
         "                       configuration serves every node)\n"
         "  --check [--level=N] CONFIG\n"
         "                       check the board in the current directory as the door\n"
         "                       reads it (configuration, drop file if there, CATEGORY.DAT,\n"
         "                       lists, display files) and print one line per problem;\n"
         "                       with --level=N also the menus a caller at level N sees.\n"
         "                       Opens no line. Exit status 0 clean, 1 problems found\n"
         "  --caller=ansi-bbs|vt|vt-utf8|auto\n"
         "                       the caller's terminal: ansi-bbs the door's bytes as they\n"
         "                       are; vt homes the cursor after a clear and keeps ANSI\n"
         "                       music off the line; vt-utf8 also sends code page 437 as\n"
         "                       UTF-8 and reads UTF-8 back; auto asks the terminal once,\n"
         "                       before the first screen with ANSI, and takes ansi-bbs\n"
         "                       when no answer comes within 600 ms (default: auto)\n"
         "  --end-on-hangup      a caller who hangs up while the door waits for a key ends\n"
         "                       the door within a second (default: at the next key wait,\n"
         "                       or after the idle limit)\n"
         "  -h, --help           show this help and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "Keys on the local terminal: F12 toggles Scroll Lock; the sysop's keys are F6 and\n"
         "F7 (take or give five minutes), F9 (end the door), F10 (chat), Home (status\n"
         "help) and Alt+D (a shell: COMSPEC, else SHELL, else /bin/sh). A watcher has the\n"
         "same keys but Alt+D; what it types reaches the caller only as chat text.\n"
         "\n"
         "Exit status: 0 at every orderly end, a DOS error code after an I/O error the\n"
         "door could not handle, 2 for a wrong option, a console that cannot be used or a\n"
         "log that cannot be opened.\n"
         "See kelvaro(1).\n";
}

}  // namespace pc
