// The platform's options before the door's parameters.
#include "platform/posix/machine/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/posix/machine/node_token.h"

namespace {

using pc::ConsoleChoice;
using pc::parse_options;
using Args = std::vector<std::string>;

// The program name stays in front of the door's parameters, so params keeps the shape of argv and
// the configuration is params[1]. com_lines counts from zero: index 0 is COM1 and index 3 is COM4.
TEST(Options, DefaultsLeaveTheDoorParametersAlone) {
  auto r = parse_options({"kelvaro", "door.cfg", "LOCAL"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.options.params, (Args{"kelvaro", "door.cfg", "LOCAL"}));
  EXPECT_EQ(r.options.com_lines[0], "/dev/ttyS0");
  EXPECT_EQ(r.options.com_lines[3], "/dev/ttyS3");
  EXPECT_EQ(r.options.console, ConsoleChoice::kAutomatic);
  EXPECT_TRUE(r.options.speaker.empty());
  EXPECT_FALSE(r.options.scroll_lock);
  EXPECT_TRUE(pc::local_mode(r.options));
}

// Eight options in one call show that none swallows its neighbour and that only the program name
// and door.cfg are left in params.
TEST(Options, EveryOption) {
  auto r =
      parse_options({"kelvaro", "--com1=stdio", "--com3=tcp:bbs.example:2323", "--console=headless",
                     "--speaker=wav:/tmp/tune.wav", "--scroll-lock=on", "--drive=c:/srv/bbs",
                     "--drive=D:/srv/art", "--drop=/srv/bbs/node3/door32.sys", "door.cfg"});
  ASSERT_TRUE(r.ok) << r.error;
  const pc::Options& o = r.options;
  EXPECT_EQ(o.com_lines[0], "stdio");
  EXPECT_TRUE(o.com_given[0]);
  // A line that was not named keeps its default text, so the text alone cannot tell a default from
  // a choice; com_given does. Here --com1 and --com3 are given and index 1, COM2, is not.
  EXPECT_EQ(o.com_lines[1], "/dev/ttyS1");
  EXPECT_FALSE(o.com_given[1]);
  EXPECT_EQ(o.com_lines[2], "tcp:bbs.example:2323");
  EXPECT_EQ(o.console, ConsoleChoice::kHeadless);
  EXPECT_EQ(o.speaker, "wav:/tmp/tune.wav");
  EXPECT_TRUE(o.scroll_lock);
  ASSERT_EQ(o.drives.size(), 2u);
  // The drive letter is folded to upper case, "c:" becoming 'C', and the drives stay in the order
  // of the command line.
  EXPECT_EQ(o.drives[0], (std::pair<char, std::string>{'C', "/srv/bbs"}));
  EXPECT_EQ(o.drives[1], (std::pair<char, std::string>{'D', "/srv/art"}));
  EXPECT_EQ(o.drop, "/srv/bbs/node3/door32.sys");
  EXPECT_EQ(o.params, (Args{"kelvaro", "door.cfg"}));
  EXPECT_FALSE(pc::local_mode(o));

  // The last of a repeated option counts.
  auto last = parse_options({"kelvaro", "--scroll-lock=on", "--scroll-lock=off",
                             "--console=headless", "--console=terminal"});
  ASSERT_TRUE(last.ok);
  EXPECT_FALSE(last.options.scroll_lock);
  EXPECT_EQ(last.options.console, ConsoleChoice::kTerminal);
}

TEST(Options, OnlyLeadingOptionsAreThePlatforms) {
  // After the first door parameter, everything is the door's, dashes or not.
  auto r = parse_options({"kelvaro", "door.cfg", "--console=terminal"});
  ASSERT_TRUE(r.ok);
  // Both checks are needed: the late option has to reach the door as plain text and also leave the
  // platform's own console setting at its default.
  EXPECT_EQ(r.options.params, (Args{"kelvaro", "door.cfg", "--console=terminal"}));
  EXPECT_EQ(r.options.console, ConsoleChoice::kAutomatic);
  // "--" ends the options and is dropped: a configuration file may begin with dashes.
  auto dashed = parse_options({"kelvaro", "--scroll-lock=on", "--", "--odd.cfg", "local"});
  ASSERT_TRUE(dashed.ok);
  EXPECT_EQ(dashed.options.params, (Args{"kelvaro", "--odd.cfg", "local"}));
  EXPECT_TRUE(pc::local_mode(dashed.options));
  // -h is --help; any other short option is refused, never taken for the configuration
  // file; a lone "-" is a name.
  for (const char* arg : {"-x", "-v", "-V"}) {
    auto single = parse_options({"kelvaro", arg});
    EXPECT_FALSE(single.ok) << arg;
    EXPECT_NE(single.error.find(std::string("unknown option '") + arg + "'"), std::string::npos)
        << single.error;
  }
  // The refusal of -v also has to point to the long option, since -v, unlike -h, is no short form.
  EXPECT_NE(parse_options({"kelvaro", "-v"}).error.find("--version"), std::string::npos);
  auto dash = parse_options({"kelvaro", "-"});
  ASSERT_TRUE(dash.ok);
  EXPECT_EQ(dash.options.params, (Args{"kelvaro", "-"}));
  auto h = parse_options({"kelvaro", "-h"});
  ASSERT_TRUE(h.ok);
  EXPECT_TRUE(h.options.help);
  auto later = parse_options({"kelvaro", "door.cfg", "-h"});
  ASSERT_TRUE(later.ok);
  EXPECT_FALSE(later.options.help) << "after the configuration, -h is the door's";
}

TEST(Options, TheLogIsAFileOrSyslog) {
  EXPECT_TRUE(parse_options({"kelvaro", "door.cfg"}).options.log.empty());
  EXPECT_EQ(parse_options({"kelvaro", "--log=/var/log/k.log", "door.cfg"}).options.log,
            "/var/log/k.log");
  EXPECT_EQ(parse_options({"kelvaro", "--log=syslog", "door.cfg"}).options.log, "syslog");
  // With a bare --log the next argument, door.cfg, must not be taken as the log's path; the parse
  // fails instead and the error shows both accepted forms.
  for (const char* arg : {"--log", "--log="}) {
    auto r = parse_options({"kelvaro", arg, "door.cfg"});
    EXPECT_FALSE(r.ok) << arg;
    EXPECT_NE(r.error.find("--log=PATH or --log=syslog"), std::string::npos) << r.error;
  }
}

TEST(Options, WrongOptionsAreRefusedWithTheReason) {
  // For an unknown option or a missing value the error must name the option; for a bad value,
  // mostly the value itself. Some rows sit just outside a rule: --com5 is past the four lines,
  // 65536 is one more than 16 bits hold, and --COM1 shows that option names, unlike drive letters,
  // are matched by case.
  struct Case {
    const char* arg;
    const char* named;  // the error names this
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--com5=/dev/ttyS4", "--com5"},
      {"--com1", "--com1"},
      {"--com2=", "--com2"},
      {"--console=tty", "tty"},
      {"--console", "console"},
      {"--speaker=loud", "loud"},
      {"--speaker=wav:", "wav:"},
      {"--scroll-lock=yes", "yes"},
      {"--drive=C", "C"},
      {"--drive=1:/srv", "1:/srv"},
      {"--help=me", "--help=me"},
      {"--version=2", "--version=2"},
      {"--COM1=/dev/ttyS0", "--COM1"},
      {"--monitor=", "--monitor"},
      {"--watch=", "--watch"},
      {"--drop", "--drop"},
      {"--drop=", "--drop"},
      {"--caller=xterm", "xterm"},
      {"--caller", "--caller"},
      {"--caller=", "--caller"},
      {"--end-on-hangup=yes", "--end-on-hangup=yes"},
      {"--node=", "--node=N"},
      {"--node=two", "two"},
      {"--node=-1", "-1"},
      {"--node=65536", "65536"},
  };
  for (const Case& c : cases) {
    auto r = parse_options({"kelvaro", c.arg, "door.cfg"});
    EXPECT_FALSE(r.ok) << c.arg;
    // A search for the fragment leaves the rest of the wording free; the few messages whose exact
    // text matters are compared whole further down.
    EXPECT_NE(r.error.find(c.named), std::string::npos) << c.arg << ": " << r.error;
  }
  // Only the full name of an option counts: a prefix that would name one option alone, or a
  // group of short options behind -h, is refused with the whole argument, never taken for
  // another option or left half read.
  for (const char* arg :
       {"--hel", "--mon=/tmp/s", "--mon", "--end", "--com", "--c=x", "-hv", "--=x"}) {
    auto r = parse_options({"kelvaro", arg, "door.cfg"});
    EXPECT_FALSE(r.ok) << arg;
    // rfind with position 0 can match only at the start of the string, so this asks whether the
    // error begins with the whole refused argument in quotes. For "-hv" it must say '-hv', not
    // '-h' or '-v'.
    EXPECT_EQ(r.error.rfind(std::string("unknown option '") + arg + "'", 0), 0u) << r.error;
  }
  // The reasons are the door's own, to the byte.
  EXPECT_EQ(parse_options({"kelvaro", "--watch"}).error,
            "option '--watch' needs a socket path: --watch PATH");
  EXPECT_EQ(parse_options({"kelvaro", "--com3"}).error,
            "option '--com3' needs a line: --com3=LINE");
  EXPECT_EQ(parse_options({"kelvaro", "-x"}).error,
            "unknown option '-x'; a configuration file whose name begins with '-' goes after '--'");
  // A drop path is a text of the door's: at most 255 characters.
  EXPECT_TRUE(parse_options({"kelvaro", "--drop=/" + std::string(254, 'd'), "door.cfg"}).ok);
  // The leading slash counts: a slash and 254 letters make 255 characters and pass, one letter
  // more makes 256 and is refused.
  EXPECT_FALSE(parse_options({"kelvaro", "--drop=/" + std::string(255, 'd'), "door.cfg"}).ok);
}

TEST(Options, SocketPathsAfterAnEqualsSignOrAsTheNextArgument) {
  auto joined = parse_options({"kelvaro", "--monitor=/run/kelvaro/node1.sock", "door.cfg"});
  ASSERT_TRUE(joined.ok) << joined.error;
  EXPECT_EQ(joined.options.monitor, "/run/kelvaro/node1.sock");
  EXPECT_EQ(joined.options.params, (Args{"kelvaro", "door.cfg"}));
  auto apart = parse_options({"kelvaro", "--watch", "/run/kelvaro/node1.sock"});
  ASSERT_TRUE(apart.ok) << apart.error;
  EXPECT_EQ(apart.options.watch, "/run/kelvaro/node1.sock");
  // The path after --watch is used up as its value, so it must not turn up again as the
  // configuration; only the program name remains.
  EXPECT_EQ(apart.options.params, (Args{"kelvaro"}));
  EXPECT_FALSE(parse_options({"kelvaro", "--watch"}).ok);  // no path at all
}

TEST(Options, ParsesAfreshEachTime) {
  // A parse that stopped inside an argument ("-hx") or at an error leaves nothing behind
  // for the next one.
  EXPECT_FALSE(parse_options({"kelvaro", "-hx", "door.cfg"}).ok);
  // The scroll lock is switched on before the parse fails at --bogus, so a setting kept between
  // calls would show up in the loop below.
  EXPECT_FALSE(parse_options({"kelvaro", "--scroll-lock=on", "--bogus", "door.cfg"}).ok);
  // The first round follows a failed parse and the second a successful one, so both kinds of
  // leftover would be noticed.
  for (int round = 0; round < 2; ++round) {
    auto r = parse_options({"kelvaro", "--watch", "/run/a.sock"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.watch, "/run/a.sock");
    EXPECT_FALSE(r.options.scroll_lock);
  }
  // Even an empty argument list gives a params with one entry: the program name is filled in, and
  // the parse counts as good.
  auto none = parse_options({});
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.options.params, (Args{"kelvaro"}));
}

TEST(Options, BoardCheck) {
  auto plain = parse_options({"kelvaro", "--drive=C:/srv", "--check", "door.cfg"});
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_TRUE(plain.options.check);
  // level_given tells a missing --level from --level=0, which is a valid level of its own.
  EXPECT_FALSE(plain.options.level_given);
  EXPECT_EQ(plain.options.params, (Args{"kelvaro", "door.cfg"}));
  // The first entry spells out std::pair so that the list's type can be deduced; the braced ones
  // after it convert to that type. The values are both ends of the signed 16-bit range, zero, and
  // a number with an explicit plus sign.
  for (auto [arg, level] : {std::pair{"--level=-32768", -32768},
                            {"--level=0", 0},
                            {"--level=32767", 32767},
                            {"--level=+10", 10}}) {
    auto r = parse_options({"kelvaro", "--check", arg, "door.cfg"});
    ASSERT_TRUE(r.ok) << arg << ": " << r.error;
    EXPECT_TRUE(r.options.level_given);
    EXPECT_EQ(r.options.level, level) << arg;
  }
  // Usage errors: a level that is no 16-bit number, a level without --check, a check with
  // no configuration or with more than one parameter.
  for (Args args : {Args{"kelvaro", "--check", "--level=32768", "door.cfg"},
                    Args{"kelvaro", "--check", "--level=abc", "door.cfg"},
                    Args{"kelvaro", "--check", "--level=", "door.cfg"},
                    Args{"kelvaro", "--check", "--level=5x", "door.cfg"},
                    Args{"kelvaro", "--level=5", "door.cfg"}, Args{"kelvaro", "--check"},
                    Args{"kelvaro", "--check", "door.cfg", "LOCAL"},
                    Args{"kelvaro", "--check=yes", "door.cfg"}}) {
    auto r = parse_options(args);
    // Every row has at least two entries, so args[1] exists; a new row must keep to that.
    EXPECT_FALSE(r.ok) << args[1] << " " << args.back();
    EXPECT_FALSE(r.error.empty());
  }
}

TEST(Options, CallerTerminalAndHangUp) {
  auto defaults = parse_options({"kelvaro", "door.cfg"});
  ASSERT_TRUE(defaults.ok);
  EXPECT_EQ(defaults.options.caller, pc::CallerTerminal::kAuto);
  EXPECT_FALSE(defaults.options.end_on_hangup);
  const std::pair<const char*, pc::CallerTerminal> names[] = {
      {"ansi-bbs", pc::CallerTerminal::kAnsiBbs},
      {"vt", pc::CallerTerminal::kVt},
      {"vt-utf8", pc::CallerTerminal::kVtUtf8},
      {"auto", pc::CallerTerminal::kAuto},
  };
  // The row for "auto" equals the default, so it proves only that the name is accepted; the other
  // three prove that the value is stored.
  for (const auto& [name, terminal] : names) {
    auto r = parse_options({"kelvaro", "--end-on-hangup", std::string("--caller=") + name, "d"});
    ASSERT_TRUE(r.ok) << name;
    EXPECT_EQ(r.options.caller, terminal) << name;
    EXPECT_TRUE(r.options.end_on_hangup);
  }
  std::string help = pc::help_text("kelvaro");
  for (const char* text : {"--caller=ansi-bbs|vt|vt-utf8|auto", "--end-on-hangup", "600 ms"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
}

TEST(Options, LocalModeAndLinesOnStandardIo) {
  // local_mode looks at the parameters alone, so an Options filled by hand is enough. The word
  // must be the entry after the configuration, whole and in either case: "Local" counts, "LOCAL1"
  // does not, and further parameters do no harm.
  auto local = [](Args params) {
    pc::Options o;
    o.params = std::move(params);
    return pc::local_mode(o);
  };
  EXPECT_TRUE(local({"kelvaro", "door.cfg", "Local"}));
  EXPECT_TRUE(local({"kelvaro", "door.cfg", "LOCAL", "extra"}));
  EXPECT_FALSE(local({"kelvaro", "door.cfg", "LOCAL1"}));
  EXPECT_FALSE(local({"kelvaro", "LOCAL"}));  // the first parameter is the configuration

  // Descriptors 0 and 1 are standard input and output, so naming either one, plain or with telnet,
  // counts as standard I/O just as "stdio" does.
  for (const char* line : {"stdio", "fd:0", "fd:1", "telnet:0", "telnet:1"})
    EXPECT_TRUE(pc::line_on_stdio(line)) << line;
  for (const char* line : {"fd:3", "telnet:5", "/dev/ttyS0", "tcp:localhost:23"})
    EXPECT_FALSE(pc::line_on_stdio(line)) << line;
}

TEST(Options, HelpNamesEveryOptionAndTheScrollLockKey) {
  std::string help = pc::help_text("kelvaro");
  for (const char* text :
       {"Usage: kelvaro [OPTION]... CONFIG [LOCAL]", "--com1=LINE", "--com4=LINE", "stdio",
        "telnet:N", "tcp:HOST:PORT", "fd:N", "--console=terminal|headless",
        "--speaker=audio|console|wav:PATH|off", "--scroll-lock=on|off", "--drive=X:DIR", "--help",
        "--version", "F12", "Exit status", "--monitor=PATH", "--watch PATH", "--drop=PATH",
        "--check [--level=N] CONFIG"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  for (const char* text : {"-h, --help", "--log=PATH|syslog"})
    EXPECT_NE(help.find(text), std::string::npos) << text;
  EXPECT_EQ(pc::version_text().rfind("kelvaro ", 0), 0u);
}

TEST(Options, EveryOptionTheHelpNamesIsKnown) {
  // The help is what sysops read and what the manual page is checked against: each
  // option it names is parsed as that option, even when its value is missing here.
  const std::string help = pc::help_text("kelvaro");
  // A match ends at the first character that is no lower-case letter, digit or dash: "--com1=LINE"
  // gives "--com1". The set then merges options the help mentions more than once.
  const std::regex option("--[a-z][a-z0-9-]*");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    named.insert(it->str());
  // Without this floor an empty set would skip the loop below and the test would pass having
  // checked nothing.
  EXPECT_GE(named.size(), 17u) << "the help's options were not found";
  for (const std::string& name : named) {
    auto r = parse_options({"kelvaro", name, "door.cfg"});
    // The parse itself may fail, as --com3 does without its line; only the "unknown option" error
    // would mean that the help names something the parser lacks.
    EXPECT_EQ(r.error.find("unknown option"), std::string::npos) << name << ": " << r.error;
  }
}

TEST(Options, TheNodeNumberFillsTheNodeToken) {
  auto r = parse_options({"kelvaro", "--node=12", "door.cfg"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.node, 12);
  // -1 stands for no node given. It cannot be mistaken for a choice, because --node=-1 is refused.
  EXPECT_EQ(parse_options({"kelvaro", "door.cfg"}).options.node, -1);
  EXPECT_EQ(pc::with_node("/var/log/kelvaro/node{node}.log", 12), "/var/log/kelvaro/node12.log");
  // Each occurrence of the token is replaced, not just the first; a token without its closing
  // brace is left as ordinary text.
  EXPECT_EQ(pc::with_node("{node}/{node}", 3), "3/3");
  EXPECT_EQ(pc::with_node("/no/token {node", 3), "/no/token {node");
  EXPECT_FALSE(pc::has_node_token("/var/log/kelvaro/door.log"));
}

}  // namespace
