// The real program's start and end: options, console choice, signals, the machine, the
// door, and the terminal put back before the kept reports are written.
#include "platform/posix/machine/posix_main.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/caller_settings.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"
#include "platform/pc.h"
#include "platform/posix/lines/inherited_fds.h"
#include "platform/posix/machine/node_token.h"
#include "platform/posix/machine/options.h"
#include "platform/posix/machine/posix_machine.h"
#include "platform/posix/machine/signals.h"
#include "platform/posix/sysop/sysop_log.h"
#include "platform/posix/sysop/sysop_stderr.h"
#include "platform/posix/sysop/watch_client.h"
#include "platform/posix/terminal/terminal_display.h"

namespace pc {

namespace {

constexpr int kUsageError = 2;

TerminalDisplay* open_display = nullptr;

// An exit() from anywhere still leaves the sysop's terminal as it was.
void restore_at_exit() {
  if (open_display) open_display->close();
}

std::string program_name(const char* argv0) {
  std::string name = argv0 ? argv0 : "kelvaro";
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  return name.empty() ? std::string("kelvaro") : name;
}

// A usage error goes to standard error, unless that is off limits (it may reach the
// caller): then to the log when it is open, else to syslog.
int usage_error(const std::string& name, const std::string& why, bool stderr_off_limits,
                SysopLog* log = nullptr) {
  if (stderr_off_limits) {
    SysopLog syslog_only;
    SysopLog& to = log && log->logging() ? *log : syslog_only;
    to.message("usage error: " + why, true);
    to.set_node(0, true);  // a {node} log: the drop file was never read
    return kUsageError;
  }
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(), why.c_str(),
               name.c_str());
  return kUsageError;
}

// A closed standard error would let the next file the door opens (a line, the log) take
// its number, and every message written "to standard error" would land in it.
void keep_stderr_taken() {
  if (fcntl(STDERR_FILENO, F_GETFD) >= 0) return;
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0 && fd != STDERR_FILENO) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}

// --node=N fills the {node} token of the --log, --monitor and --drop paths now; without
// it the drop file's node fills that of --log and --monitor once it is read, but --drop
// must be known before: the reason when it cannot be.
std::string take_node_number(Options& options) {
  if (options.node >= 0) {
    for (std::string* path : {&options.log, &options.monitor, &options.drop})
      *path = with_node(*path, options.node);
    if (options.drop.size() > 255) return "drop path too long: at most 255 characters";
    return "";
  }
  if (has_node_token(options.drop))
    return "--drop=" + options.drop +
           " needs the node number before the drop file is read: give --node=N (your BBS's "
           "node number placeholder)";
  return "";
}

// The end of the session as the sysop's log tells it.
std::string end_text(int code) {
  std::string why = end_reason();
  if (why.empty()) {
    if (int sig = last_end_signal()) {
      why = "ended by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    } else {
      why = code != 0 ? "an I/O error the door could not handle" : "the door ended";
    }
  }
  return "end: " + why + ", exit status " + std::to_string(code);
}

}  // namespace

int posix_main(int argc, char** argv, void (*program)(), BoardCheckProgram check) {
  // Until the door's handlers are in place an ending signal waits (the program's entry
  // blocked them already, before anything else ran; see main).
  block_end_signals();
  // Before the door opens anything of its own (the log, the monitor, sound): a drop file's
  // socket handle must be one of these.
  note_inherited_descriptors();
  std::vector<std::string> args(argv, argv + argc);
  const std::string name = program_name(argc > 0 ? argv[0] : nullptr);
  ParsedOptions parsed = parse_options(args);
  if (!parsed.ok) return usage_error(name, parsed.error, stderr_off_limits(args));
  if (std::string why = take_node_number(parsed.options); !why.empty())
    return usage_error(name, why, stderr_off_limits(args));
  const Options& options = parsed.options;
  if (options.help) {
    std::fputs(help_text(name).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(version_text().c_str(), stdout);
    return 0;
  }
  if (!options.watch.empty()) {
    if (options.params.size() > 1 || !options.monitor.empty())
      return usage_error(name, "--watch PATH takes no door parameters and no --monitor", false);
    return watch_node(options.watch, name);
  }

  if (options.check) {
    unblock_end_signals();  // the check has no shutdown: the signals' own actions end it
    if (!check) return usage_error(name, "this program has no board check", false);
    for (const auto& [drive, dir] : options.drives) set_drive_mapping(drive, dir);
    set_drop_option(options.drop);
    std::optional<std::int16_t> level;
    if (options.level_given) level = options.level;
    std::array<bool, 4> lines_named{};
    for (int i = 0; i < 4; ++i) lines_named[i] = options.com_given[i];
    return check(options.params[1], level, lines_named);
  }

  keep_stderr_taken();

  const bool terminal = options.console == ConsoleChoice::kTerminal ||
                        (options.console == ConsoleChoice::kAutomatic && local_mode(options));
  // Before the door runs, a pseudo-terminal as standard error is the sysop's at the
  // keyboard as often as a board's: only the other signs of a caller count.
  const bool off_limits = stderr_off_limits(options, false);
  SysopLog log;
  {
    std::string error;
    if (!log.open(options.log, error)) return usage_error(name, error, off_limits);
  }
  if (!terminal && local_mode(options))
    return usage_error(name,
                       "LOCAL asks for a name at the local keyboard, which --console=headless "
                       "does not have; use --console=terminal",
                       off_limits, &log);
  if (terminal) {
    for (int i = 0; i < 4; ++i) {
      if (options.com_given[i] && line_on_stdio(options.com_lines[i]))
        return usage_error(
            name,
            "the local screen cannot share the terminal with the caller's line --com" +
                std::to_string(i + 1) + "=" + options.com_lines[i] + "; use --console=headless",
            off_limits, &log);
    }
  }

  for (const auto& [drive, dir] : options.drives) set_drive_mapping(drive, dir);
  set_params(options.params);
  set_drop_option(options.drop);
  caller_settings() = CallerSettings{options.caller, options.end_on_hangup};

  // Before the terminal library starts, so that it leaves these signals to the door.
  install_signal_handlers();
  unblock_end_signals();

  std::unique_ptr<TerminalDisplay> display;
  if (terminal) {
    display = std::make_unique<TerminalDisplay>();
    std::string error;
    if (!display->open(error))
      return usage_error(name, "the local screen needs a terminal: " + error, off_limits, &log);
    open_display = display.get();
    static bool registered = false;
    if (!registered) registered = std::atexit(restore_at_exit) == 0;
  }

  int code;
  std::vector<std::string> kept;
  bool stderr_closed = false;
  {
    PosixMachine machine(options, std::move(display), log);
    install_machine(&machine);
    code = run_program(program);
    machine.restore_terminal();
    open_display = nullptr;
    kept = machine.kept_messages();
    stderr_closed = machine.stderr_off_limits();
    install_machine(nullptr);
  }
  for (const std::string& line : kept) log.fallback(line, stderr_closed);
  log.set_node(0, stderr_closed);  // a door that ended before its drop file was read: node 0
  log.log(end_text(code));
  std::fflush(stdout);
  return code;
}

}  // namespace pc
