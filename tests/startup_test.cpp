/*
 * Runs the door's start from parameters and a configuration file to a failure report, a local
 * logon or an open port, and checks what the sysop and the caller see. A test writes real files
 * into a directory of its own, queues keys on a fake machine where a name is asked for, and runs
 * the start as a whole program, so that the shutdown's sign-off is covered as well. State that the
 * shutdown undoes is checked inside the running program, the rest afterwards. Tests that start the
 * door more than once replace the machine first, because its log, bells, notes and sessions add
 * up.
 */
#include "door/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/caller_info.h"
#include "door/console.h"
#include "door/drop_files.h"
#include "door/serial.h"
#include "platform/ascii_text.h"
#include "tests/support/door_fixture.h"

namespace {

namespace fs = std::filesystem;

// AE and AF are the double angle quotes of code page 437. With them the text is 15 characters
// long, and the colour checks below count columns in it.
const std::string kSignOff = "\xAE Varnel v1.0 \xAF";

// Adds a temporary directory and a way to start the door with given parameters to the common door
// fixture.
class Startup : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    // Short, so that the reports that quote it fit on one screen row.
    dir = fs::temp_directory_path() / ("kvs" + std::to_string(::getpid()));
    // The name holds the process number, so test programs running at the same time stay apart; a
    // directory left by an earlier process with the same number is emptied here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    DoorTest::TearDown();
    fs::remove_all(dir);
  }

  // Returns the full path, ready to be a parameter. The name may contain a subdirectory, but that
  // must exist already, as opening a stream creates none. The temporary stream closes at the end
  // of its statement, so the bytes are on disk before the path is returned.
  std::string write_file(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The name is fixed, so a second call overwrites the first configuration. Tests that need
  // several at once give the others names through write_file.
  std::string config(const std::string& bytes) { return write_file("door.cfg", bytes); }

  // The program's name goes in front as parameter 0, so callers list just what a user would type
  // after it. The result is the exit code of the run.
  int start(std::vector<std::string> params) {
    params.insert(params.begin(), "kelvaro");
    pc::set_params(params);
    return run([] { door_startup(); });
  }

  // The first local message, the report of a failed start.
  std::string report() const { return machine->local_log.empty() ? "" : machine->local_log[0]; }
  // Looks within one row at a time, so a text that wraps onto the next row is not found.
  bool screen_shows(const std::string& text) const {
    for (int r = 1; r <= 25; ++r)
      if (row(r).find(text) != std::string::npos) return true;
    return false;
  }

  fs::path dir;
};

// A failed start still ends with exit code 0; the failure shows in the first local message and the
// two bells that open it.
TEST_F(Startup, EachConfigurationFailureReportsAndEndsWithTheSignOff) {
  // A directory can't be read as a configuration, and is reported in the same words as a missing
  // file.
  std::string dir_name = dir.string();
  std::string four_lines = config("GAP\r\nC:\\\r\nBoard\r\nfree\r\n");
  struct Case {
    std::vector<std::string> params;
    std::string report;
  };
  std::string letters = write_file("letters.cfg", "GAP\r\n\\\r\nBoard\r\n\r\nfast\r\n");
  // The blank after PCB counts: the type is compared untrimmed, and the report quotes it with the
  // blank.
  std::string pcb_blank = write_file("blank.cfg", "PCB \r\nx\r\nB\r\nF\r\n0\r\n");
  std::string missing = (dir / "Missing.CFG").string();
  const Case cases[] = {
      {{}, "\xFE ERROR: Config file name not specified on command line!"},
      {{missing}, "\xFE ERROR: Unable to open file '" + missing + "'!"},
      {{dir_name}, "\xFE ERROR: Unable to open file '" + dir_name + "'!"},
      {{letters}, "\xFE Error in configuration file '" + letters + "'!"},
      {{letters, "LOCAL"}, "\xFE Error in configuration file '" + letters + "'!"},
      {{pcb_blank}, "\xFE Error in configuration--invalid BBS type 'PCB '!"},
      {{write_file("empty.cfg", "")}, "\xFE Error in configuration--invalid BBS type ''!"},
      {{write_file("bad.cfg", "Maximus\r\n")},
       "\xFE Error in configuration--invalid BBS type 'MAXIMUS'!"},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, since report() takes the first entry of the log and the bells
    // are counted from zero.
    machine = std::make_unique<DoorMachine>();
    console_clear_window();
    EXPECT_EQ(start(c.params), 0) << c.report;
    EXPECT_EQ(report(), "\a\a" + c.report);
    EXPECT_EQ(machine->bells, 2) << c.report;
    EXPECT_TRUE(screen_shows(kSignOff)) << c.report;
    EXPECT_EQ(pc::exit_proc(), nullptr);
    EXPECT_EQ(console_attr, 0x07);
    EXPECT_FALSE(serial.port_open);
  }
  // A file that ends before line 5 is no error.
  machine = std::make_unique<DoorMachine>();
  // The local logon waits for a name, so one has to be queued before the start.
  machine->push_text("X\r");
  EXPECT_EQ(start({four_lines, "LOCAL"}), 0);
  EXPECT_EQ(machine->bells, 0);
  EXPECT_EQ(caller_info.locked_baud, 0);
  EXPECT_EQ(caller_info.config_line_4, "free");
}

// The reading without the report: the kind of failure with the report and the file the
// door would show, and nothing written into the door's caller record or drop location.
TEST_F(Startup, StartupFilesGiveTheFailureKindAndLeaveTheCallerRecord) {
  fs::create_directories(dir / "drops");
  const std::string drops = (dir / "drops").string();
  // Reports show the drop path in capitals with a backslash added, while the file member keeps the
  // path's own case. The expected values below differ for that reason.
  const std::string shown = upcase_text(drops).str() + "\\";
  std::string gap = config("GAP\r\n" + drops + "\r\nBoard\r\n\r\n0\r\n");
  std::string pcb = write_file("pcb.cfg", "PCB\r\n" + drops + "\r\nBoard\r\n\r\n0\r\n");
  std::string unknown = write_file("bad.cfg", "Maximus\r\n");
  std::string letters = write_file("letters.cfg", "GAP\r\n\\\r\nBoard\r\n\r\nfast\r\n");
  std::string missing = (dir / "Missing.CFG").string();
  // With PCBOARD.SYS present, the PCB case gets past its first drop file and fails at USERS.
  write_file("drops/PCBOARD.SYS", std::string(128, ' '));
  struct Case {
    std::string config;
    const char* drop_sys;  // DOOR.SYS in drops, or null for none
    StartupFailure failure;
    std::string report, file;
  };
  const Case cases[] = {
      {missing, nullptr, StartupFailure::kConfigUnopened,
       "\xFE ERROR: Unable to open file '" + missing + "'!", missing},
      {letters, nullptr, StartupFailure::kConfigUnreadable,
       "\xFE Error in configuration file '" + letters + "'!", letters},
      {unknown, nullptr, StartupFailure::kUnknownBbsType,
       "\xFE Error in configuration--invalid BBS type 'MAXIMUS'!", ""},
      {gap, nullptr, StartupFailure::kDropMissing, "\xFE ERROR: " + shown + "DOOR.SYS not found!",
       drops + "\\DOOR.SYS"},
      {gap, "COM1:\r\nfast\r\n", StartupFailure::kDropUnreadable,
       "\xFE ERROR: Could not read from file: " + shown + "DOOR.SYS", drops + "\\DOOR.SYS"},
      {pcb, nullptr, StartupFailure::kUsersMissing, "\xFE ERROR: " + shown + "USERS not found!",
       ""},
      {gap, "COM1:\r\n2400\r\n", StartupFailure::kNone, "", ""},
  };
  // Marker values in the global records; the checks after the loop would show any write that went
  // there instead of into the local ones.
  caller_info.user_name = "KEPT";
  caller_info.drop_path = "kept\\";
  kit.drop_file = "kept.sys";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // Removes the file of the case before, so that a null drop_sys really means no DOOR.SYS.
    fs::remove(dir / "drops" / "DOOR.SYS");
    if (c.drop_sys) write_file("drops/DOOR.SYS", c.drop_sys);
    CallerInfo caller;
    DropLocation drop;
    StartupResult r = read_startup_files(ShortText(c.config), false, caller, drop);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.report, c.report);
    EXPECT_EQ(r.file, c.file);
    // The reading makes no sound and its report has no BELs in front; the two seen elsewhere in
    // these tests are added when the door shows the report.
    EXPECT_EQ(machine->bells, 0);
  }
  EXPECT_EQ(caller_info.user_name, "KEPT");
  EXPECT_EQ(caller_info.drop_path, "kept\\");
  EXPECT_EQ(kit.drop_file, "kept.sys");
}

TEST_F(Startup, ReportComesFirstThenTheSignOffLines) {
  EXPECT_EQ(start({}), 0);
  EXPECT_EQ(row(1), "\xFE ERROR: Config file name not specified on command line!");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), kSignOff);
  // attr takes the column first, then the row. In the sign-off column 1 is the opening quote, 3
  // the V of the name, 10 the v of the version and 15 the closing quote.
  EXPECT_EQ(attr(1, 3), 0x0C);   // light red
  EXPECT_EQ(attr(3, 3), 0x0D);   // light magenta
  EXPECT_EQ(attr(10, 3), 0x0E);  // yellow
  EXPECT_EQ(attr(15, 3), 0x0C);
  EXPECT_EQ(row(4), "");
}

TEST_F(Startup, OversizedInputIsCutAt255) {
  // A first line of 10,000 characters: the type is its first 255, upper-cased, and the
  // report is cut like every text.
  std::string cfg = config(std::string(10000, 'q') + "\r\n" + std::string(10000, 'p') + "\r\n");
  EXPECT_EQ(start({cfg}), 0);
  // The text before the type is 46 bytes long, BELs included, so the cut at 255 leaves 209 of the
  // 255 Qs and drops the closing quote and exclamation mark.
  std::string expected =
      ShortText("\a\a\xFE Error in configuration--invalid BBS type '" + std::string(255, 'Q'))
          .str();
  EXPECT_EQ(report(), expected);

  // Bytes of every value: the line rules still hold (CR ends line 1, Ctrl-Z the file).
  machine = std::make_unique<DoorMachine>();
  std::string binary;
  // Bytes 0 to 255 in order, so the BEL (7) comes before the CR (13) and falls within the type.
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  cfg = config(binary + binary);
  EXPECT_EQ(start({cfg}), 0);
  // The report's control bytes act on the local screen as they do for any text: its BEL
  // sounds too.
  EXPECT_EQ(report().substr(0, 52),
            "\a\a\xFE Error in configuration--invalid BBS type '" + binary.substr(0, 6));
  // The closing quote is still there, so this type was ended by the line rules and not by the cut
  // at 255.
  EXPECT_EQ(report().substr(report().size() - 2), "'!");
  // Two bells open the report and the third is byte 7 of the quoted type.
  EXPECT_EQ(machine->bells, 3);
}

TEST_F(Startup, LocalLogonPromptsUntilANameIsTyped) {
  std::string cfg = config("nonsense\r\nD:\\BBS\r\nThe Board\r\nfree text\r\n19200\r\n");
  // Two empty entries, then a name: the prompt appears three times in the log, and the blanks
  // before the name are kept.
  machine->push_text("\r\r  Ann Lee\r");
  EXPECT_EQ(start({cfg, "local"}), 0);
  EXPECT_EQ(caller_info.user_name, "  Ann Lee");
  EXPECT_EQ(caller_info.first_name, "");        // a leading blank
  EXPECT_EQ(caller_info.drop_path, "D:\\BBS");  // local mode keeps the line as read
  EXPECT_EQ(caller_info.bbs_name, "The Board");
  EXPECT_EQ(caller_info.config_line_4, "free text");
  EXPECT_EQ(caller_info.locked_baud, 19200);
  EXPECT_EQ(caller_info.baud_rate, 0);
  EXPECT_EQ(machine->bells, 0);
  const std::vector<std::string> log = {
      "\xFE Local Logon", "\xFE Please enter your name: ", "\xFE Please enter your name: ",
      "\xFE Please enter your name:   Ann Lee"};
  EXPECT_EQ(machine->local_log, log);  // no locked-speed line in local mode
}

// There is no blank in the name, so the first name is the whole of what was kept, also 255
// characters.
TEST_F(Startup, NameOf300CharactersKeeps255) {
  std::string cfg = config("GAP\r\n");
  machine->push_text(std::string(300, 'z') + "\r");
  EXPECT_EQ(start({cfg, "LOCAL"}), 0);
  EXPECT_EQ(caller_info.user_name.size(), 255u);
  EXPECT_EQ(caller_info.first_name.size(), 255u);
}

TEST_F(Startup, FirstNameIsTheTextBeforeTheFirstBlank) {
  std::string cfg = config("GAP\r\n");
  // Three blanks are not an empty entry: the logon takes them as a name, and the first name comes
  // out empty.
  const std::pair<const char*, const char*> names[] = {
      {"John Smith", "John"}, {"Cher", "Cher"}, {"A B C", "A"}, {"   ", ""}};
  for (auto [name, first] : names) {
    machine = std::make_unique<DoorMachine>();
    machine->push_text(std::string(name) + "\r");
    start({cfg, "Local"});
    EXPECT_EQ(caller_info.first_name, first) << name;
  }
}

TEST_F(Startup, LocalStartLeavesTheDoorWindowAndTheBar) {
  std::string cfg = config("GAP\r\n");
  machine->set_time_of_day(10, 20, 30);
  machine->push_text("Sam\r");
  // Mode 7 is the monochrome text mode, whose screen memory is at segment B000. The odd colour set
  // next shows that the start puts back 07.
  pc::video().mode = 7;
  console_attr = 0x4F;
  pc::set_params({"kelvaro", cfg, "LOCAL"});
  // The window, the exit procedure and the cursor are checked before the program ends, because the
  // shutdown then runs and changes the screen.
  pc::run_program([] {
    door_startup();
    EXPECT_EQ(kit.screen_segment, 0xB000);
    EXPECT_EQ(kit.door_start_time.hour, 10);
    EXPECT_EQ(kit.door_start_time.minute, 20);
    EXPECT_EQ(console.top, 1);
    EXPECT_EQ(console.bottom, 23);
    EXPECT_EQ(console_row(), 1);
    EXPECT_EQ(console_column(), 1);
    EXPECT_EQ(console_attr, 0x07);
    EXPECT_EQ(pc::exit_proc(), &door_shutdown);
    EXPECT_FALSE(serial.port_open);
  });
  EXPECT_EQ(row(1), "");  // the logon lines were cleared away
  EXPECT_EQ(attr(1, 1), 0x07);
  // Rows 24 and 25 lie below the door's window, which ends at row 23, so the bar is still there
  // after the shutdown has written its lines.
  EXPECT_EQ(row(24).substr(0, 12), " Sam (LOCAL)");
  EXPECT_EQ(attr(1, 25), 0x70);
  EXPECT_EQ(row(2), kSignOff);  // shutdown's sign-off, after a blank line
}

// The word LOCAL counts in any case but must match whole, so LOCAL1 leads to the drop file. The
// types match in any case too, as gap, pcb and Sf show.
TEST_F(Startup, ParametersThatAreNotLocalReadTheDropFile) {
  fs::create_directories(dir / "drops");
  std::string drops = (dir / "drops").string();
  std::string cfg = config("gap\r\n" + drops + "\r\nBoard\r\n\r\n0\r\n");
  EXPECT_EQ(start({cfg, "LOCAL1"}), 0);
  EXPECT_EQ(caller_info.drop_path.str(), drops + "\\");
  EXPECT_NE(report().find("DOOR.SYS"), std::string::npos) << report();

  machine = std::make_unique<DoorMachine>();
  cfg = config("pcb\r\n\r\nBoard\r\n");
  start({cfg});
  EXPECT_EQ(caller_info.drop_path, "\\");
  EXPECT_NE(report().find("PCBOARD.SYS"), std::string::npos) << report();

  machine = std::make_unique<DoorMachine>();
  cfg = config("Sf\r\nC:\\DROPS\\\r\n");
  start({cfg});
  EXPECT_EQ(caller_info.drop_path, "C:\\DROPS\\");
  EXPECT_NE(report().find("SFDOORS.DAT"), std::string::npos) << report();
}

// One configuration for every node: --drop names the node's drop file or its directory
// in place of line 2. A configuration and a DOOR32.SYS written with LF line ends.
TEST_F(Startup, DropOptionTakesThePlaceOfLine2) {
  fs::create_directories(dir / "node2");
  std::ofstream(dir / "node2" / "door32.sys", std::ios::binary)
      << "0\n0\n0\nBBS\n1\nNODE TWO\nTwo\n20\n30\n1\n2\n";
  std::string cfg = config("door32\n/nowhere\nBoard\n\n0\n");
  // First the directory, then the file itself, written in capitals although it is in small letters
  // on disk: both forms must find it.
  for (std::string drop : {(dir / "node2").string(), (dir / "node2" / "DOOR32.SYS").string()}) {
    SCOPED_TRACE(drop);
    machine = std::make_unique<DoorMachine>();
    pc::set_drop_option(drop);
    pc::set_params({"kelvaro", cfg});
    pc::run_program([] {
      door_read_config();
      EXPECT_EQ(caller_info.user_name, "NODE TWO");
      EXPECT_EQ(caller_info.minutes_left, 30);
      EXPECT_EQ(caller_info.bbs_name, "Board");
    });
    EXPECT_EQ(machine->bells, 0) << report();
  }
  // In local mode the drop path keeps the form it was given in.
  machine = std::make_unique<DoorMachine>();
  pc::set_drop_option("/srv/node9");
  machine->push_text("Sam\r");
  EXPECT_EQ(start({cfg, "local"}), 0);
  EXPECT_EQ(caller_info.drop_path, "/srv/node9");
  pc::set_drop_option("");
}

TEST_F(Startup, LockedSpeedIsReportedAndSetsThePort) {
  fs::create_directories(dir / "drops");
  std::string door_sys =
      "COM2:\r\n2400\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nMIRA DOVAN\r\n"
      "TOWN\r\n555\r\n555\r\n\r\n50\r\n1\r\n01-01-94\r\n2700\r\n45\r\nGR\r\n";
  std::ofstream(dir / "drops" / "DOOR.SYS", std::ios::binary) << door_sys;
  std::string cfg = config("GAP\r\n" + (dir / "drops").string() + "\r\nBoard\r\n\r\n19200\r\n");
  pc::FakeLine com2(machine.get());
  machine->set_serial_line(2, &com2);
  pc::set_params({"kelvaro", cfg});
  pc::run_program([] {
    door_startup();
    EXPECT_TRUE(serial.port_open);
    EXPECT_EQ(caller_info.baud_rate, 2400);
    EXPECT_EQ(caller_info.first_name, "MIRA");
  });
  ASSERT_FALSE(machine->local_log.empty());
  EXPECT_EQ(machine->local_log.back(), "\xFE Serial port locked at: 19200");
  ASSERT_FALSE(com2.divisors.empty());
  EXPECT_EQ(com2.divisors.back(), 6);  // 115200 / 19200
  EXPECT_NE(com2.transmitted.find("Varnel "), std::string::npos) << com2.transmitted;
  EXPECT_FALSE(serial.port_open);
}

TEST_F(Startup, TheSysopLearnsWhereAMissingFileIsAndWhoTheCallerIs) {
  // A report names its file as the door knows it; the note says where it is on the host.
  fs::create_directories(dir / "Drops");
  // The configuration says DROPS and the directory on disk is Drops. The note must give the name
  // as it is on disk, even though DOOR.SYS itself is missing.
  std::string cfg = config("GAP\r\n" + dir.string() + "\\DROPS\r\nBoard\r\n\r\n0\r\n");
  EXPECT_EQ(start({cfg}), 0);
  ASSERT_EQ(machine->notes.size(), 1u) << report();
  EXPECT_EQ(machine->notes[0],
            dir.string() + "\\DROPS\\DOOR.SYS is " + dir.string() + "/Drops/DOOR.SYS on this host");
  EXPECT_EQ(pc::end_reason(), "a start-up report");
  // The start failed before a caller was known, so no session was announced.
  EXPECT_TRUE(machine->sessions.empty());

  machine = std::make_unique<DoorMachine>();
  EXPECT_EQ(start({dir.string() + "\\nothing.cfg"}), 0);
  ASSERT_EQ(machine->notes.size(), 1u);
  EXPECT_EQ(machine->notes[0],
            dir.string() + "\\nothing.cfg is " + dir.string() + "/nothing.cfg on this host");

  // A caller from the drop file: the platform hears who, on which port, before it opens.
  machine = std::make_unique<DoorMachine>();
  std::ofstream(dir / "Drops" / "DOOR.SYS", std::ios::binary)
      << "COM3:\r\n9600\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nMIRA DOVAN\r\n"
         "TOWN\r\n555\r\n555\r\n\r\n50\r\n1\r\n01-01-94\r\n2700\r\n45\r\nGR\r\n";
  // The same configuration as in the first start; now that DOOR.SYS exists, it gets as far as the
  // session.
  start({cfg});
  ASSERT_EQ(machine->sessions.size(), 1u);
  EXPECT_EQ(machine->sessions[0].caller, "MIRA DOVAN");
  EXPECT_EQ(machine->sessions[0].node, 1);  // line 4
  EXPECT_EQ(machine->sessions[0].com_port, 3);
  EXPECT_EQ(machine->sessions[0].baud_rate, 9600);
  EXPECT_FALSE(machine->sessions[0].local_mode);
  EXPECT_TRUE(machine->notes.empty());
}

TEST_F(Startup, ShutdownAfterCarrierLossSkipsTheSignOffButResetsAndCloses) {
  pc::FakeLine& l = caller_on_line();
  console_attr = 0x1E;
  l.set_carrier(false);
  // No start has run here, so the shutdown is installed by hand; halt then reaches it as the exit
  // procedure.
  pc::set_exit_proc(&door_shutdown);
  EXPECT_EQ(run([] { pc::halt(0); }), 0);
  EXPECT_FALSE(screen_shows(kSignOff));
  // Nothing of the sign-off may go to the line either, as the caller has gone.
  EXPECT_EQ(l.transmitted.find("Varnel"), std::string::npos);
  EXPECT_EQ(console_attr, 0x07);
  EXPECT_FALSE(serial.port_open);
  EXPECT_EQ(pc::exit_proc(), nullptr);
}

TEST(UpcaseText, OnlyLatinLettersChange) {
  // 84 and E1 are letters with code page 437 values above the ASCII range; they stay as they are,
  // and the z after them still changes.
  EXPECT_EQ(upcase_text("local Mode-1 \x84\xE1z"), "LOCAL MODE-1 \x84\xE1Z");
}

}  // namespace
