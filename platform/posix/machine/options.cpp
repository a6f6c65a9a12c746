// Parsing of the platform's options, and the --help text.
#include "platform/posix/machine/options.h"

#include <getopt.h>

#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

#include "platform/ascii_text.h"
#include "platform/posix/sound/host_sound.h"
#include "version.h"

namespace pc {

namespace {

// A refused command line comes back with ok still false and the options at their defaults: what
// was taken before the error is dropped, so a caller must look at ok before it uses the options.
ParsedOptions failure(std::string why) {
  ParsedOptions r;
  r.error = std::move(why);
  return r;
}

// The value getopt_long hands back for each long option.
enum Code : int {
  // The same code as the short option's letter, so that -h and --help end in one case of
  // take_option.
  kHelp = 'h',
  // The codes from here on lie above the range of a character, so none can be mistaken for the
  // 'h', '?' or ':' that getopt_long also returns.
  kVersion = 256,
  kCheck,
  kLevel,
  // The four port codes must stay consecutive and in this order: take_option subtracts kCom1 to
  // get the index into com_lines and com_given.
  kCom1,
  kCom2,
  kCom3,
  kCom4,
  kConsole,
  kSpeaker,
  kScrollLock,
  kDrop,
  kCaller,
  kEndOnHangup,
  kDrive,
  kMonitor,
  kWatch,
  kNode,
  kLog
};

// A value follows "=" (optional_argument, so that a value left out gets the option's own
// reason); the socket paths may also be the next argument.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"check", no_argument, nullptr, kCheck},
    {"level", optional_argument, nullptr, kLevel},
    {"com1", optional_argument, nullptr, kCom1},
    {"com2", optional_argument, nullptr, kCom2},
    {"com3", optional_argument, nullptr, kCom3},
    {"com4", optional_argument, nullptr, kCom4},
    {"console", optional_argument, nullptr, kConsole},
    {"speaker", optional_argument, nullptr, kSpeaker},
    {"scroll-lock", optional_argument, nullptr, kScrollLock},
    {"drop", optional_argument, nullptr, kDrop},
    {"caller", optional_argument, nullptr, kCaller},
    {"end-on-hangup", no_argument, nullptr, kEndOnHangup},
    {"drive", optional_argument, nullptr, kDrive},
    {"monitor", required_argument, nullptr, kMonitor},
    {"watch", required_argument, nullptr, kWatch},
    {"node", optional_argument, nullptr, kNode},
    {"log", optional_argument, nullptr, kLog},
    {nullptr, 0, nullptr, 0},
};

// True when `arg` spells the long option `code` in full. getopt_long also takes an
// unambiguous prefix ("--mon"); the door does not, so that a mistyped option is refused
// rather than taken for another.
bool spelled_out(const std::string& arg, int code) {
  // Dropping two characters relies on parse_options, which sends words with a single dash another
  // way first. The name then ends at the first '=': "--mon=/run/n1" leaves "mon", which differs
  // from the table's "monitor", so the prefix is refused although getopt_long accepted it.
  std::string_view name = std::string_view(arg).substr(2);
  name = name.substr(0, name.find('='));
  for (const option* o = kLongOptions; o->name; ++o)
    if (o->val == code) return name == o->name;
  return false;
}

std::string unknown(const std::string& arg) {
  return "unknown option '" + arg + "'";
}

// The reason for a short option other than -h: a configuration file is never named like
// one, so -v, -V or -x is a mistyped option, not the file (one that begins with a dash
// follows "--").
std::string unknown_short(const std::string& arg) {
  // The whole word is quoted, not just its first letter, so "-vx" is reported as typed; the hint
  // about --version goes to an exact -v or -V.
  return unknown(arg) + (arg == "-v" || arg == "-V" ? " (the version is --version)" : "") +
         "; a configuration file whose name begins with '-' goes after '--'";
}

// The value named `text` among names, into out; false when it is none of them.
template <typename T>
bool one_of(const std::string& text, std::initializer_list<std::pair<const char*, T>> names,
            T& out) {
  // The comparison is exact, letter case included. When nothing matches, out keeps what it held,
  // so a refused word does not disturb the option's default.
  for (const auto& [name, value] : names) {
    if (text == name) {
      out = value;
      return true;
    }
  }
  return false;
}

// A decimal number from min to max, all of text, into out; false for anything else.
bool number_in(const std::string& text, long min, long max, long& out) {
  // Without this test an empty text would pass as 0, because strtol stops at once on the
  // terminating null: "--node=" would quietly mean node 0.
  if (text.empty()) return false;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // The end pointer catches trailing text: "12x" stops at the 'x' and is refused. A number too
  // large for a long is clamped by strtol to the end of long's range, which lies outside the
  // limits that --level and --node pass, so it is refused as well.
  if (*end != '\0' || n < min || n > max) return false;
  out = n;
  return true;
}

// One option and its value (nullptr when none was given) into the options; empty when
// it is taken, else why not.
std::string take_option(int code, const char* given, const std::string& arg, Options& o) {
  // A value left out ("--log") and an empty one ("--log=") both become an empty string with
  // has_value false, so the cases below give one reason for the two.
  const std::string value = given ? given : "";
  const bool has_value = given && *given;
  switch (code) {
    case kHelp:
      // Help and version are just noted here and the parse goes on, so a wrong option later on the
      // line is still reported as an error.
      o.help = true;
      return "";
    case kVersion:
      o.version = true;
      return "";
    case kCheck:
      o.check = true;
      return "";
    case kLevel: {
      long level = 0;
      // The limits are those of a 16-bit signed integer, which is why the cast below cannot change
      // the number.
      if (!number_in(value, -32768, 32767, level))
        return "invalid security level '" + value + "': use --level=N, N from -32768 to 32767";
      o.level = static_cast<std::int16_t>(level);
      // Level 0 is a valid request and also the field's default; this flag tells the two apart,
      // and parse_options uses it to refuse --level without --check.
      o.level_given = true;
      return "";
    }
    case kCom1:
    case kCom2:
    case kCom3:
    case kCom4: {
      // --com3, for example, gives port 2, the third slot of both arrays.
      const int port = code - kCom1;
      // The option's name is cut from the argument, since four options share this case: "--com2="
      // is answered with "option '--com2' needs a line: --com2=LINE".
      const std::string name = arg.substr(0, arg.find('='));
      if (!has_value) return "option '" + name + "' needs a line: " + name + "=LINE";
      // The text is stored without a look at its form; a bad line shows when the port is opened.
      // If the option is repeated, the last value stays.
      o.com_lines[port] = value;
      // Needed besides the text, because a user may name the very path that is the default.
      // PosixMachine leaves a named line alone when the drop file offers a socket, and omits its
      // warning about the machine's own serial port.
      o.com_given[port] = true;
      return "";
    }
    case kConsole:
      // kAutomatic has no word of its own: it stands for the option not being given, and cannot be
      // asked for.
      if (!one_of(value,
                  {{"terminal", ConsoleChoice::kTerminal}, {"headless", ConsoleChoice::kHeadless}},
                  o.console))
        return "invalid console '" + value + "': use --console=terminal or headless";
      return "";
    case kSpeaker:
      // An empty value is refused here whatever valid_speaker_text makes of it, because an empty
      // speaker field already means the automatic choice.
      if (!has_value || !valid_speaker_text(value))
        return "invalid speaker '" + value + "': use audio, console, wav:PATH or off";
      o.speaker = value;
      return "";
    case kScrollLock:
      if (!one_of(value, {{"on", true}, {"off", false}}, o.scroll_lock))
        return "invalid Scroll Lock state '" + value + "': use --scroll-lock=on or off";
      return "";
    case kDrop:
      if (!has_value) return "option '--drop' needs a path: --drop=PATH";
      // The length is counted in bytes on the path as typed, with a {node} token not yet replaced.
      if (value.size() > 255) return "drop path too long: at most 255 characters";
      o.drop = value;
      return "";
    case kCaller:
      if (!one_of(value,
                  {{"ansi-bbs", CallerTerminal::kAnsiBbs},
                   {"vt", CallerTerminal::kVt},
                   {"vt-utf8", CallerTerminal::kVtUtf8},
                   {"auto", CallerTerminal::kAuto}},
                  o.caller))
        return "invalid caller terminal '" + value +
               "': use --caller=ansi-bbs, vt, vt-utf8 or auto";
      return "";
    case kEndOnHangup:
      o.end_on_hangup = true;
      return "";
    case kDrive: {
      // At least three characters: the letter, the colon and one of the directory. The size is
      // tested first, so the two index reads stay inside the text, and the cast keeps a byte above
      // 127 from reaching isalpha as a negative number.
      bool letter = value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) &&
                    value[1] == ':';
      if (!letter) return "invalid drive mapping '" + value + "': use --drive=X:DIRECTORY";
      // "c:/srv/files" is stored as 'C' and "/srv/files". A drive given twice is kept twice, in
      // command-line order, and whether the directory exists is not looked at here.
      o.drives.emplace_back(ascii_upper(value[0]), value.substr(2));
      return "";
    }
    case kMonitor:
      // "--monitor" as the last word arrives with no value at all, "--monitor=" with an empty one;
      // both must stop here, since an empty path in the options means that no monitor was asked
      // for.
      if (!has_value) return "option '--monitor' needs a socket path: --monitor=PATH";
      o.monitor = value;
      return "";
    case kWatch:
      if (!has_value) return "option '--watch' needs a socket path: --watch PATH";
      o.watch = value;
      return "";
    case kNode: {
      // The accepted range starts at 0, which leaves the -1 in the options free to mean that no
      // node was given.
      long node = -1;
      if (!number_in(value, 0, 65535, node))
        return "invalid node number '" + value + "': use --node=N, N from 0 to 65535";
      o.node = static_cast<int>(node);
      return "";
    }
    case kLog:
      if (!has_value) return "option '--log' needs a file: --log=PATH or --log=syslog";
      // "syslog" is stored like any path; the choice between the two is not made here.
      o.log = value;
      return "";
    default:
      return unknown(arg);
  }
}

}  // namespace

// Runs getopt_long over a copy of the arguments, checks each word again by the door's stricter
// rules, and hands the accepted ones to take_option. The first error ends the parse. What remains
// becomes the door's parameters, and rules that involve several options are checked last, when all
// of them are known.
ParsedOptions parse_options(const std::vector<std::string>& args) {
  ParsedOptions result;
  Options& o = result.options;
  std::vector<std::string> words = args;
  // getopt_long starts at the second word and the door's parameters start with the program name,
  // so an empty list gets a name to stand in that first place.
  if (words.empty()) words.emplace_back("kelvaro");
  o.params.push_back(words[0]);
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so that vector must not be changed or resized
  // until the loop is done. The copy is there because getopt_long wants writable argument
  // pointers, while args is const.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // "+": the options end at the first argument that is none (the configuration file), so
  // whatever follows is the door's, dashes or not. ":": a socket path left out is told
  // apart from an unknown option. optind = 0 starts getopt afresh, so that the parse can
  // run more than once in a process; opterr = 0, the reasons are the door's own.
  optind = 0;
  opterr = 0;
  for (;;) {
    // Taken before the call, because getopt_long moves optind past what it reads. With "--monitor
    // /run/n1 --node=3" the first call reads word 1 and leaves optind at 3, so the next round
    // looks at "--node=3" and not at the path.
    const int at = optind == 0 ? 1 : optind;  // the argument this call reads
    int index = -1;
    const int code = getopt_long(argc, argv.data(), "+:h", kLongOptions, &index);
    // Must come before words is indexed: when the options run to the end of the line, at equals
    // argc and there is no such word.
    if (code == -1) break;
    const std::string& arg = words[static_cast<std::size_t>(at)];
    const bool is_short = arg.size() > 1 && arg[1] != '-';
    if (is_short) {
      // The whole word counts, whatever getopt_long made of its first letter, so a cluster such as
      // "-hv" is refused and does not pass as help.
      if (arg != "-h") return failure(unknown_short(arg));
    } else if (code == '?' || !spelled_out(arg, code == ':' ? optopt : code)) {
      // '?' also covers an ambiguous prefix and a value given to an option that takes none:
      // "--check=1" is reported as an unknown option, value included.
      return failure(unknown(arg));
    }
    // ':' means that a required value is missing. The option's code is then in optopt, and
    // take_option gets a null value so that it can give its own reason.
    const char* value = code == ':' ? nullptr : optarg;
    if (std::string why = take_option(code == ':' ? optopt : code, value, arg, o); !why.empty())
      return failure(why);
  }
  // "--node=2 -- -x.cfg LOCAL" leaves the program name, "-x.cfg" and "LOCAL". Words behind the
  // configuration file are copied untouched, even if they look like options.
  for (int i = optind; i < argc; ++i) o.params.push_back(words[static_cast<std::size_t>(i)]);
  // This can be judged only after the loop, since --level may stand before --check on the line.
  if (o.level_given && !o.check) return failure("option '--level' belongs to '--check'");
  // Two parameters are the program name and the configuration file. Help and version lift the
  // rule, as they need no file.
  if (o.check && !o.help && !o.version && o.params.size() != 2)
    return failure("'--check' needs the configuration file and nothing else: --check CONFIG");
  // A line without a configuration file also gets this far, with the program name as its one
  // parameter: the caller has to test for it.
  result.ok = true;
  return result;
}

bool local_mode(const Options& options) {
  // The parameters count from the program name: index 1 is the configuration file and index 2 the
  // word tested here. LOCAL in a later place has no effect.
  if (options.params.size() < 3) return false;
  return upcase_text(options.params[2]) == "LOCAL";
}

bool line_on_stdio(const std::string& line) {
  // Descriptors 0 and 1 are standard input and output, so naming either by number, raw or telnet,
  // means the same streams as "stdio".
  return line == "stdio" || line == "fd:0" || line == "fd:1" || line == "telnet:0" ||
         line == "telnet:1";
}

std::string version_text() {
  return std::string("kelvaro ") + KELVARO_VERSION + "\n";
}

// The text is written by hand, not built from kLongOptions: a new option needs a code, a table
// entry, a case in take_option and its lines here. Defaults and limits quoted below must likewise
// be changed together with the code that sets them. The program name is passed in because it
// appears in both usage lines.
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
