// The drop-file readers of the five BBS types, on real files in a temporary directory and
// on the sample board's drop files; failures end the program with their report.
#include "door/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "door/startup.h"
#include "platform/ascii_text.h"
#include "platform/dos_files.h"
#include "tests/support/door_fixture.h"
#include "tests/support/failed_files.h"
#include "tests/support/temp_dir.h"
#include "viewer/program_state.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Every entry gets its own line end, the last one too, so crlf({"a", ""}) gives "a\r\n\r\n": an
// empty entry is an empty line in the file, and an empty list gives an empty file.
std::string crlf(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// What a reader left behind.
struct Caller {
  std::string user_name, city, phone;
  std::int32_t baud_rate;
  std::int16_t com_port, security_level, minutes_left;
  bool ansi_enabled;

  // Copies the fields into plain strings and numbers, so a snapshot outlives a later reset or
  // read. The order is that of the members, and the expected values in the tables below are
  // written in the same order: name, city, phone, speed, port, level, minutes, ANSI.
  static Caller now() {
    return {caller_info.user_name.str(), caller_info.city.str(),  caller_info.phone.str(),
            caller_info.baud_rate,       caller_info.com_port,    caller_info.security_level,
            caller_info.minutes_left,    caller_info.ansi_enabled};
  }
  bool operator==(const Caller&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Caller. Without it a failed comparison would print raw bytes instead of the fields.
void PrintTo(const Caller& c, std::ostream* os) {
  *os << "{" << c.user_name << "|" << c.city << "|" << c.phone << "| baud " << c.baud_rate
      << " port " << c.com_port << " level " << c.security_level << " minutes " << c.minutes_left
      << " ansi " << c.ansi_enabled << "}";
}

class DropFilesTest : public DoorTest {
 protected:
  // The base fixture is set up first and taken down last, with the temporary directory living in
  // between. A test that calls reset_program_state() afterwards stores drop_path again before it
  // runs a reader.
  void SetUp() override {
    DoorTest::SetUp();
    tmp_ = std::make_unique<TempDir>("drop");
    dir_ = tmp_->path();
    // The configured directory in DOS form, as door_read_config leaves it.
    caller_info.drop_path = dos_dir();
  }
  void TearDown() override {
    tmp_.reset();
    DoorTest::TearDown();
  }

  // The slash is added before the loop, so it is turned round with the others: "/tmp/x" becomes
  // "\tmp\x\". The closing backslash lets a file name be appended directly.
  std::string dos_dir() const {
    std::string d = dir_ + "/";
    for (char& c : d)
      if (c == '/') c = '\\';
    return d;
  }

  // Writes the bytes as they are, with no line ends added, and returns the path of the file, which
  // some tests pass on to chmod.
  std::string put(const std::string& name, const std::string& bytes) {
    return tmp_->write(name, bytes);
  }

  // Runs the reader as the program: true when it returned, false when it ended the door.
  bool read(void (*reader)()) {
    // The flag is set only by the statement after the reader. A reader that ends the door leaves
    // the lambda before that statement, so the flag stays false; exit_code_ is kept either way for
    // expect_report().
    bool returned = false;
    exit_code_ = run([&] {
      reader();
      returned = true;
    });
    return returned;
  }

  // The last report the door wrote on the local screen, or empty.
  std::string report() const {
    // Searches from the bottom row upwards, so the lowest row holding the byte 0xFE wins over
    // reports further up. Only that row is returned: a report that runs on to the next row comes
    // back without its rest.
    for (int r = 25; r >= 1; --r) {
      std::string t = row(r);
      std::size_t at = t.find('\xFE');
      if (at != std::string::npos) {
        t = t.substr(at);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return t;
      }
    }
    return std::string();
  }

  // The reader ends the door with exit code 0, two bells and this report.
  void expect_report(void (*reader)(), const std::string& text) {
    // The bell count is compared as a total and is not cleared here. A test that expects a second
    // report must set machine->bells to 0 first, or it would count four.
    EXPECT_FALSE(read(reader));
    EXPECT_EQ(exit_code_, 0);
    EXPECT_EQ(machine->bells, 2);
    EXPECT_EQ(report(), text);
  }

  // Reports show the path in upper case, so expected texts are built from this form. The cast to
  // unsigned char is needed because std::toupper is undefined for negative values other than EOF.
  std::string upper_dir() const {
    std::string d = dos_dir();
    for (char& c : d) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return d;
  }

  std::unique_ptr<TempDir> tmp_;
  // The directory in host form, with forward slashes and none at the end; dos_dir() and
  // upper_dir() derive the DOS forms from it.
  std::string dir_;
  int exit_code_ = -1;
};

// ---------------------------------------------------------------------------------------
// DOOR.SYS

Lines door_sys(const std::string& port, const std::string& speed) {
  return {port,
          speed,
          "8",
          "1",
          "0",
          "Y",
          "Y",
          "Y",
          "Y",
          "ODA KESSLER",
          "BRINE HOLLOW, ME",
          "207-555-0112",
          "207-555-0113",
          "",
          "80",
          "12",
          "12-01-94",
          "3600",
          "55",
          "GR",
          "23",
          "Y"};
}

TEST_F(DropFilesTest, DoorSysFields) {
  struct Case {
    const char* what;
    Lines lines;
    Caller want;
  } cases[] = {
      {"remote on COM2",
       door_sys("COM2:", "2400"),
       {"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 2400, 2, 80, 55, true}},
      {"COM0: skips line 2",
       door_sys("COM0:", "14400"),
       {"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 0, 0, 80, 55, true}},
      {"COM0: with letters on line 2",
       door_sys("COM0:", "LOCAL"),
       {"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 0, 0, 80, 55, true}},
      {"no port digit",
       door_sys("COMX", "2400"),
       {"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 0, 0, 80, 55, true}},
      {"short port line",
       door_sys("CO", "2400"),
       {"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 0, 0, 80, 55, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A field that the reader fails to store would otherwise still hold the right value from the
    // case before, and the comparison would pass.
    reset_program_state();
    caller_info.drop_path = dos_dir();
    put("DOOR.SYS", crlf(c.lines));
    ASSERT_TRUE(read(read_door_sys));
    EXPECT_EQ(Caller::now(), c.want);
  }
}

TEST_F(DropFilesTest, DoorSysNodeNumberIsLine4Alone) {
  // The node is taken from its own line: an empty or odd line 4 moves no other field.
  const Caller want{"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 2400, 2, 80, 55, true};
  // A leading blank is accepted, text that is no number gives node 0 instead of a read error, and
  // 99999999 comes out as 9999.
  for (auto [line4, node] : {std::pair<const char*, int>{"1", 1},
                             {" 12", 12},
                             {"", 0},
                             {"N/A", 0},
                             {"99999999", 9999}}) {
    SCOPED_TRACE(line4);
    reset_program_state();
    caller_info.drop_path = dos_dir();
    Lines l = door_sys("COM2:", "2400");
    l[3] = line4;
    put("DOOR.SYS", crlf(l));
    ASSERT_TRUE(read(read_door_sys));
    EXPECT_EQ(caller_info.node, node);
    EXPECT_EQ(Caller::now(), want);
  }
}

TEST_F(DropFilesTest, DoorSysEmptyLine2ShiftsTheLaterFields) {
  // The speed comes from line 3 and every later field moves up one line.
  Lines l = door_sys("COM1:", "");
  l.resize(19);  // line 20 would be read as the minutes
  put("door.sys", crlf(l));
  ASSERT_TRUE(read(read_door_sys));
  EXPECT_EQ(caller_info.baud_rate, 8);
  EXPECT_EQ(caller_info.user_name, "BRINE HOLLOW, ME");
  EXPECT_EQ(caller_info.city, "207-555-0112");
  EXPECT_EQ(caller_info.phone, "207-555-0113");
  EXPECT_EQ(caller_info.security_level, 12);  // line 16
  EXPECT_EQ(caller_info.minutes_left, 0);     // past the end
}

// A file that ends early is no error: the reader returns, and the fields past the end are 0 or
// false. A number line with letters in it, by contrast, ends the door.
TEST_F(DropFilesTest, DoorSysEndingAfterLine12) {
  Lines l = door_sys("COM1:", "2400");
  l.resize(12);
  put("DOOR.SYS", crlf(l));
  ASSERT_TRUE(read(read_door_sys));
  EXPECT_EQ(Caller::now(),
            (Caller{"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 2400, 1, 0, 0, false}));
}

// The word is compared as text, so letter case and blanks count: "GR " and " 1" do not switch ANSI
// on. For DORINFO1.DEF it is not a test for nonzero, since "2" means ANSI and "3" does not.
TEST_F(DropFilesTest, AnsiWordsAreExact) {
  struct Case {
    void (*reader)();
    const char* file;
    int line;  // 1-based
    const char* word;
    bool ansi;
  } cases[] = {
      {read_door_sys, "DOOR.SYS", 20, "GR", true},
      {read_door_sys, "DOOR.SYS", 20, "gr", false},
      {read_door_sys, "DOOR.SYS", 20, "GR ", false},
      {read_door_sys, "DOOR.SYS", 20, "NG", false},
      {read_sfdoors_dat, "SFDOORS.DAT", 10, "TRUE", true},
      {read_sfdoors_dat, "SFDOORS.DAT", 10, "true", false},
      {read_dorinfo1_def, "DORINFO1.DEF", 10, "1", true},
      {read_dorinfo1_def, "DORINFO1.DEF", 10, " 1", false},
      {read_dorinfo1_def, "DORINFO1.DEF", 10, "2", true},  // some boards write 2 for ANSI
      {read_dorinfo1_def, "DORINFO1.DEF", 10, "0", false},
      {read_dorinfo1_def, "DORINFO1.DEF", 10, "3", false},
      {read_callinfo_bbs, "CALLINFO.BBS", 6, "COLOR", true},
      {read_callinfo_bbs, "CALLINFO.BBS", 6, "MONO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " '" + c.word + "'");
    // The directory is made again under the same name, so dir_ stays valid while no drop file of
    // an earlier case is left in it.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    reset_program_state();
    caller_info.drop_path = dos_dir();
    Lines l(40, "1");
    l[c.line - 1] = c.word;
    put(c.file, crlf(l));
    ASSERT_TRUE(read(c.reader));
    EXPECT_EQ(caller_info.ansi_enabled, c.ansi);
  }
}

// ---------------------------------------------------------------------------------------
// DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT

TEST_F(DropFilesTest, DorinfoJoinsTheNameLines) {
  Lines l = {"NIGHT OWL BBS",    "KESTREL", "VANCE", "COM3",
             "19200 BAUD,N,8,1", "0",       "ODA",   "KESSLER",
             "BRINE HOLLOW, ME", "1",       "80",    "55"};
  put("DORINFO1.DEF", crlf(l));
  ASSERT_TRUE(read(read_dorinfo1_def));
  EXPECT_EQ(Caller::now(), (Caller{"ODA KESSLER", "BRINE HOLLOW, ME", "", 19200, 3, 80, 55, true}));

  reset_program_state();
  caller_info.drop_path = dos_dir();
  l[7] = "";
  put("DORINFO1.DEF", crlf(l));
  ASSERT_TRUE(read(read_dorinfo1_def));
  EXPECT_EQ(caller_info.user_name, "ODA ");  // the trailing blank stays
}

// The RBBS drop file of a board that writes the node number in its name.
TEST_F(DropFilesTest, DorinfoOfANodeIsFoundWhenItIsTheOnlyOne) {
  // Only the first name differs between the files, so the user name tells which of them was read.
  auto dorinfo = [](const std::string& first) {
    return crlf({"BBS", "SYS", "OP", "COM1", "2400 BAUD,N,8,1", "0", first, "KESSLER", "CITY", "1",
                 "80", "55"});
  };
  const std::string p = upper_dir();
  put("DORINFO3.DEF", dorinfo("NODE3"));
  ASSERT_TRUE(read(read_dorinfo1_def));
  EXPECT_EQ(caller_info.user_name, "NODE3 KESSLER");

  // Two of them and no DORINFO1.DEF: which caller is meant is not known.
  put("dorinfo4.def", dorinfo("NODE4"));
  machine->bells = 0;
  expect_report(read_dorinfo1_def, "\xFE ERROR: " + p + "DORINFO1.DEF not found!");

  // DORINFO1.DEF, when there, is the one read; the name --drop gives, whatever is there.
  put("DORINFO1.DEF", dorinfo("NODE1"));
  ASSERT_TRUE(read(read_dorinfo1_def));
  EXPECT_EQ(caller_info.user_name, "NODE1 KESSLER");
  // The name set here wins over DORINFO1.DEF, which is still in the directory from the step above.
  kit.drop_file = "dorinfo4.def";
  ASSERT_TRUE(read(read_dorinfo1_def));
  EXPECT_EQ(caller_info.user_name, "NODE4 KESSLER");
  // Its reports name the file read.
  put("dorinfo4.def", "\r\n\r\n\r\nCOM1\r\nfast\r\n");
  machine->bells = 0;
  expect_report(read_dorinfo1_def, "\xFE ERROR reading from file: " + p + "DORINFO4.DEF");
}

Lines callinfo(const std::string& code) {
  Lines l = {"ODA KESSLER", code, "BRINE HOLLOW, ME", "80", "55", "COLOR"};
  for (int i = 7; i <= 16; ++i) l.push_back("skip" + std::to_string(i));
  l.push_back("207-555-0112");  // line 17
  for (int i = 18; i <= 28; ++i) l.push_back("skip" + std::to_string(i));
  l.push_back("COM4");  // line 29
  return l;
}

// The speed is a code, not a rate. Numbers outside 0 to 4 give 0, while text that is no number
// counts as code 0 and gives 2400, without a read error. Blanks before the digit are accepted but
// not after it: "  3" is 9600, "3 " is 2400.
TEST_F(DropFilesTest, CallinfoSpeedCodes) {
  struct Case {
    std::string code;
    std::int32_t baud;
  } cases[] = {{"0", 2400}, {"1", 300}, {"2", 1200},    {"3", 9600}, {"4", 19200},  {"5", 0},
               {"7", 0},    {"-1", 0},  {"FAST", 2400}, {"", 2400},  {"  3", 9600}, {"3 ", 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE("code '" + c.code + "'");
    reset_program_state();
    caller_info.drop_path = dos_dir();
    put("CALLINFO.BBS", crlf(callinfo(c.code)));
    ASSERT_TRUE(read(read_callinfo_bbs));
    EXPECT_EQ(Caller::now(),
              (Caller{"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", c.baud, 4, 80, 55, true}));
  }
}

TEST_F(DropFilesTest, SfdoorsPortIsANumber) {
  put("SFDOORS.DAT", crlf({"7", "ODA KESSLER", "", "ODA", "2400", "2", "55", "50700", "C:\\SF\\",
                           "TRUE", "80", "0"}));
  ASSERT_TRUE(read(read_sfdoors_dat));
  EXPECT_EQ(Caller::now(), (Caller{"ODA KESSLER", "", "", 2400, 2, 80, 55, true}));
}

TEST_F(DropFilesTest, SixteenBitFieldsKeepTheLowBits) {
  // 65538 is 65536 + 2, so 2 remains in 16 bits. "$10050" is hexadecimal, as Pascal writes it, and
  // keeps 0x50, which is 80. The speed is a 32-bit field, so 70000 survives whole.
  put("SFDOORS.DAT", crlf({"7", "ODA", "", "", "70000", "65538", "-1", "", "", "TRUE", "$10050"}));
  ASSERT_TRUE(read(read_sfdoors_dat));
  EXPECT_EQ(caller_info.baud_rate, 70000);  // 32 bits
  EXPECT_EQ(caller_info.com_port, 2);
  EXPECT_EQ(caller_info.minutes_left, -1);
  EXPECT_EQ(caller_info.security_level, 0x50);
}

// ---------------------------------------------------------------------------------------
// Reports of the text formats.

TEST_F(DropFilesTest, TextReportsAndTheFieldsStoredBeforeAReadError) {
  const std::string p = upper_dir();
  // A number field that is not a number: the report comes at the end, the fields read
  // before it keep their values and the later ones are not read.
  put("DOOR.SYS", crlf({"COM1:", "FAST", "", "", "", "", "", "", "", "ODA KESSLER"}));
  expect_report(read_door_sys, "\xFE ERROR: Could not read from file: " + p + "DOOR.SYS");
  EXPECT_EQ(caller_info.com_port, 1);
  EXPECT_EQ(caller_info.baud_rate, 0);
  EXPECT_EQ(caller_info.user_name, "");

  struct Case {
    void (*reader)();
    const char* file;
    std::string bad;  // lines up to a bad number field
    // Compared to the last character, because the readers word their reports differently: DOOR.SYS
    // says "Could not read from file", and DORINFO1.DEF has no exclamation mark where CALLINFO.BBS
    // and SFDOORS.DAT have one.
    std::string report;
  } cases[] = {
      {read_dorinfo1_def, "DORINFO1.DEF", crlf({"", "", "", "COM1", "FAST"}),
       "\xFE ERROR reading from file: " + p + "DORINFO1.DEF"},
      {read_callinfo_bbs, "CALLINFO.BBS", crlf({"ODA", "0", "CITY", "HIGH"}),
       "\xFE ERROR reading from file: " + p + "CALLINFO.BBS!"},
      {read_sfdoors_dat, "SFDOORS.DAT", crlf({"", "ODA", "", "", "COM1"}),
       "\xFE ERROR reading from file: " + p + "SFDOORS.DAT!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    machine->bells = 0;
    put(c.file, c.bad);
    expect_report(c.reader, c.report);
  }
}

TEST_F(DropFilesTest, MissingAndUnopenableFiles) {
  // The directory as configured in lower case; the report shows it in upper case.
  const std::string p = upper_dir();
  // The directory is still empty here, so each reader fails on its own file. All five use the same
  // wording for a missing file.
  struct Case {
    void (*reader)();
    const char* upper;
  } cases[] = {{read_door_sys, "DOOR.SYS"},
               {read_dorinfo1_def, "DORINFO1.DEF"},
               {read_callinfo_bbs, "CALLINFO.BBS"},
               {read_sfdoors_dat, "SFDOORS.DAT"},
               {read_pcboard_sys, "PCBOARD.SYS"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upper);
    machine->bells = 0;
    expect_report(c.reader, "\xFE ERROR: " + p + c.upper + " not found!");
  }
  // A directory by the drop file's name is not a file.
  fs::create_directory(dir_ + "/door.sys");
  machine->bells = 0;
  expect_report(read_door_sys, "\xFE ERROR: " + p + "DOOR.SYS not found!");
}

TEST_F(DropFilesTest, ReadOnlyDropFileIsRead) {
  // The mode asks for reading and writing while the readers run; the door never writes.
  std::string path = put("DOOR.SYS", crlf(door_sys("COM0:", "0")));
  chmod(path.c_str(), 0444);
  // This is the precondition that gives the test its meaning: in mode 2 the open asks for writing
  // too, which a file of mode 0444 does not permit to an ordinary user.
  ASSERT_EQ(pc::file_open_mode, 2);
  EXPECT_TRUE(door_file_present(path, pc::file_open_mode));
  EXPECT_TRUE(read(read_door_sys));
  EXPECT_EQ(caller_info.user_name, "ODA KESSLER");
}

// Files that failed before, their errors never taken, are no read error of the drop file.
TEST_F(DropFilesTest, FilesThatFailedBeforeLeaveNoErrorForTheDropFile) {
  ASSERT_TRUE(leave_failed_text_files(dir_));
  put("DOOR.SYS", crlf(door_sys("COM2:", "2400")));
  EXPECT_TRUE(read(read_door_sys)) << report();
  EXPECT_EQ(caller_info.user_name, "ODA KESSLER");
  EXPECT_EQ(caller_info.baud_rate, 2400);
}

TEST_F(DropFilesTest, FileFoundWhateverItsLetterCase) {
  for (const char* name : {"door.sys", "DOOR.SYS", "Door.Sys"}) {
    SCOPED_TRACE(name);
    // On a host that tells letter case apart, the file of the previous round would stay beside the
    // new one and could be the one found, so each spelling is tried alone.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    reset_program_state();
    caller_info.drop_path = dos_dir();
    put(name, crlf(door_sys("COM2:", "2400")));
    ASSERT_TRUE(read(read_door_sys));
    EXPECT_EQ(caller_info.user_name, "ODA KESSLER");
  }
}

TEST(DoorFilePresent, EmptyNameAndTrim) {
  EXPECT_FALSE(door_file_present("", pc::file_open_mode));
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"  A B  ", "A B"}, {"     ", ""}, {"", ""}, {"\tX\0", "\tX\0"}, {"x", "x"}};
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.in), c.out) << c.in;
  // The table above holds C strings, which end at their first NUL. Here the length 3 is given, so
  // the NUL is part of the text: blank, NUL, blank loses its two blanks and keeps the NUL, which
  // is not trimmed.
  EXPECT_EQ(trim_blanks(std::string_view(" \0 ", 3)), std::string_view("\0", 1));
}

// ---------------------------------------------------------------------------------------
// PCBOARD.SYS and USERS

class PcboardTest : public DropFilesTest {
 protected:
  void SetUp() override {
    DropFilesTest::SetUp();
    // PCBOARD.SYS is one binary record of 128 bytes with fields at fixed offsets: 11 graphics, 18
    // to 22 the speed as text, 23 and 24 the number of the USERS record, 84 the name, 109 and 110
    // the minutes, 125 the port as a character.
    pcb_.assign(128, ' ');
    pcb_[11] = 'Y';
    set(pcb_, 18, " 9600");
    record(2);
    set(pcb_, 84, "ODA KESSLER              ");
    // Low byte first: 55 + 0 * 256 gives 55 minutes.
    pcb_[109] = 55;
    pcb_[110] = 0;
    pcb_[125] = '3';
    // Three records of 400 bytes, counted from 1 by the record number, so the caller's record 2 is
    // the one with i == 1 and starts at byte 400. The other two hold different values, so reading
    // the wrong record shows.
    for (int i = 0; i < 3; ++i) {
      std::string r(400, ' ');
      set(r, 0, "USER " + std::to_string(i + 1));
      set(r, 25, i == 1 ? "BRINE HOLLOW, ME        " : "ELSEWHERE");
      set(r, 61, i == 1 ? "207-555-0112 " : "000-000-0000");
      // 200 is above 127, so a reader that took this byte as signed would give -56; the tests
      // expect 200.
      r[107] = static_cast<char>(i == 1 ? 200 : 10);
      users_ += r;
    }
  }
  // Replaces as many bytes as v has, so the length and all later offsets stay the same. The whole
  // of v must fit before the end of s, or the record would grow.
  static void set(std::string& s, std::size_t at, const std::string& v) {
    s.replace(at, v.size(), v);
  }
  void record(int n) {
    // Stores 16 bits with the low byte first: -1 becomes FF FF and -32768 becomes 00 80. This
    // changes only the copy in memory; write_files() or put() has to follow for a reader to see
    // it.
    pcb_[23] = static_cast<char>(n & 0xFF);
    pcb_[24] = static_cast<char>((n >> 8) & 0xFF);
  }
  void write_files() {
    put("PCBOARD.SYS", pcb_);
    put("USERS", users_);
  }
  std::string pcb_, users_;
};

TEST_F(PcboardTest, Fields) {
  write_files();
  ASSERT_TRUE(read(read_pcboard_sys));
  // Name, speed, port and minutes come from PCBOARD.SYS; city, phone and security level come from
  // record 2 of USERS. The blanks that pad the text fields are gone.
  EXPECT_EQ(Caller::now(),
            (Caller{"ODA KESSLER", "BRINE HOLLOW, ME", "207-555-0112", 9600, 3, 200, 55, true}));
}

TEST_F(PcboardTest, FieldEdgeCases) {
  struct Case {
    const char* what;
    std::size_t offset;
    // Held as a string with its length, so a NUL inside it survives. The literal with the NUL is
    // split in two because "\0" followed directly by "00" would be read as one octal escape.
    std::string bytes;
    // Speed text that is no number gives 0 and does not end the door. Blanks on either side are
    // accepted here, unlike the blank after a CALLINFO.BBS code.
    std::int32_t baud;
    // The port is the byte less the character '0', with no range check: '3' gives 51 - 48 = 3, and
    // a blank gives 32 - 48 = -16.
    std::int16_t port;
  } cases[] = {
      {"speed of letters", 18, "Local", 0, 3},
      {"speed with a blank before", 18, " 2400", 2400, 3},
      {"speed with a blank after", 18, "2400 ", 2400, 3},
      {"speed with NUL", 18,
       std::string("24\0"
                   "00",
                   5),
       0, 3},
      {"port byte 0", 125, "0", 9600, 0},
      {"port byte blank", 125, " ", 9600, -16},
  };
  // Each case starts again from this copy. Otherwise the speed of an earlier case would stay in
  // the record, and the two port cases would not find 9600.
  const std::string base = pcb_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    caller_info.drop_path = dos_dir();
    pcb_ = base;
    set(pcb_, c.offset, c.bytes);
    write_files();
    ASSERT_TRUE(read(read_pcboard_sys));
    EXPECT_EQ(caller_info.baud_rate, c.baud);
    EXPECT_EQ(caller_info.com_port, c.port);
  }
}

TEST_F(PcboardTest, BlankCityAndNotGraphics) {
  set(users_, 400 + 25, std::string(24, ' '));
  pcb_[11] = 'N';
  write_files();
  ASSERT_TRUE(read(read_pcboard_sys));
  // The city of record 2 starts at 400 + 25 = 425; its 24 blanks are trimmed to nothing.
  EXPECT_EQ(caller_info.city, "");
  EXPECT_FALSE(caller_info.ansi_enabled);
}

TEST_F(PcboardTest, ReadErrorsStoreNothing) {
  const std::string p = upper_dir();
  const std::string pcb_error = "\xFE ERROR reading from file: " + p + "PCBOARD.SYS!";
  const std::string users_error = "\xFE ERROR reading from file: " + p + "USERS!";
  struct Case {
    const char* what;
    // Record n starts at byte (n - 1) * 400. Record 4 would start at 1200, the very end of the
    // file, and record 3 of a 1199-byte file has only 399 bytes. For -32768 the subtraction wraps
    // in 16 bits to 32767, far past the end.
    int record;
    std::size_t pcb_size;
    std::size_t users_size;
    std::string report;
  } cases[] = {
      {"PCBOARD.SYS of 127 bytes", 2, 127, 1200, pcb_error},
      {"record number 0", 0, 128, 1200, users_error},
      {"record number -1", -1, 128, 1200, users_error},
      {"one past the last record", 4, 128, 1200, users_error},
      {"a short last record", 3, 128, 1199, users_error},
      {"record -32768 wraps to 32767", -32768, 128, 1200, users_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    caller_info.drop_path = dos_dir();
    machine->bells = 0;
    record(c.record);
    put("PCBOARD.SYS", pcb_.substr(0, c.pcb_size));
    put("USERS", users_.substr(0, c.users_size));
    Caller before = Caller::now();
    expect_report(read_pcboard_sys, c.report);
    // In the USERS cases PCBOARD.SYS itself was complete, yet none of its fields is stored. The
    // text readers differ here: they keep what they read before the error.
    EXPECT_EQ(Caller::now(), before);
  }
  // Record 3, the last one, reads.
  record(3);
  write_files();
  EXPECT_TRUE(read(read_pcboard_sys));
  // Record 3 holds level 10 where record 2 holds 200, so this shows that the record number was
  // followed.
  EXPECT_EQ(caller_info.security_level, 10);
}

TEST_F(PcboardTest, UsersMissingOrReadOnly) {
  const std::string p = upper_dir();
  std::string pcboard = put("PCBOARD.SYS", pcb_);
  // PCBOARD.SYS is present, so the report names the second file and not the drop file.
  expect_report(read_pcboard_sys, "\xFE ERROR: " + p + "USERS not found!");
  std::string users = put("users", users_);
  chmod(users.c_str(), 0444);
  chmod(pcboard.c_str(), 0444);
  EXPECT_TRUE(read(read_pcboard_sys)) << "read-only files are read";
  EXPECT_EQ(caller_info.city, "BRINE HOLLOW, ME");
}

// ---------------------------------------------------------------------------------------
// DOOR32.SYS

Lines door32(const std::string& comm, const std::string& handle, const std::string& speed,
             const std::string& emulation = "1") {
  return {comm,    handle, speed, "Mystic BBS", "17", "Oda Kessler",
          "Brine", "80",   "55",  emulation,    "3"};
}

TEST_F(DropFilesTest, Door32Fields) {
  struct Case {
    const char* what;
    Lines lines;
    Caller want;
    bool named_com1;  // --com1= given
    // Pairs of COM line and socket handle, so {1, 5} is socket 5 offered for COM1. Only type 2
    // with a handle of 0 or more makes an offer, and a line named with --com1 takes precedence
    // over it.
    std::vector<std::pair<int, int>> offered;
  } cases[] = {
      {"local", door32("0", "0", "0"), {"Oda Kessler", "", "", 0, 0, 80, 55, true}, false, {}},
      {"local, speed given",
       door32("0", "-1", "38400", "0"),
       {"Oda Kessler", "", "", 0, 0, 80, 55, false},
       false,
       {}},
      {"serial on COM1",
       door32("1", "3", "57600", "2"),
       {"Oda Kessler", "", "", 57600, 1, 80, 55, true},
       false,
       {}},
      {"telnet socket 5",
       door32("2", "5", "115200", "4"),
       {"Oda Kessler", "", "", 115200, 1, 80, 55, true},
       false,
       {{1, 5}}},
      {"telnet socket 0 (inetd)",
       door32("2", "0", "38400", "3"),
       {"Oda Kessler", "", "", 38400, 1, 80, 55, true},
       false,
       {{1, 0}}},
      {"telnet socket, --com1 named",
       door32("2", "5", "38400"),
       {"Oda Kessler", "", "", 38400, 1, 80, 55, true},
       true,
       {}},
      {"no socket (-1), --com1 named",
       door32("2", "-1", "38400"),
       {"Oda Kessler", "", "", 38400, 1, 80, 55, true},
       true,
       {}},
      {"speed 0 on line",
       door32("2", "4", "0"),
       {"Oda Kessler", "", "", 38400, 1, 80, 55, true},
       false,
       {{1, 4}}},
      // A board that hands its caller over on standard I/O writes type 0, handle -1.
      {"local type, --com1 named: a caller on that line",
       door32("0", "-1", "57600"),
       {"Oda Kessler", "", "", 57600, 1, 80, 55, true},
       true,
       {}},
      {"local type, speed 0, --com1 named",
       door32("0", "-1", "0"),
       {"Oda Kessler", "", "", 38400, 1, 80, 55, true},
       true,
       {}},
      {"emulation 5",
       door32("0", "0", "0", "5"),
       {"Oda Kessler", "", "", 0, 0, 80, 55, false},
       false,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_program_state();
    // The list is compared whole, so an offer made in the case before must be gone first.
    machine->offered_sockets.clear();
    machine->named_lines[1] = c.named_com1;
    caller_info.drop_path = dos_dir();
    put("DOOR32.SYS", crlf(c.lines));
    ASSERT_TRUE(read(read_door32_sys));
    EXPECT_EQ(Caller::now(), c.want);
    EXPECT_EQ(machine->offered_sockets, c.offered);
    EXPECT_EQ(caller_info.node, 3);  // line 11
  }
}

TEST_F(DropFilesTest, Door32NamesAndFailures) {
  const std::string p = upper_dir();
  expect_report(read_door32_sys, "\xFE ERROR: " + p + "DOOR32.SYS not found!");

  // An empty real name: the handle is the caller's name. LF line ends, as Linux boards write.
  Lines l = door32("0", "0", "0");
  // Two blanks, not an empty line: the real name is trimmed before it is judged empty.
  l[5] = "  ";
  std::string lf;
  for (const auto& line : l) lf += line + "\n";
  put("door32.sys", lf);
  ASSERT_TRUE(read(read_door32_sys));
  EXPECT_EQ(caller_info.user_name, "Brine");
  EXPECT_EQ(caller_info.minutes_left, 55);

  l = door32("2", "5", "38400");
  l[7] = "high";
  put("door32.sys", crlf(l));
  machine->bells = 0;
  expect_report(read_door32_sys, "\xFE ERROR reading from file: " + p + "DOOR32.SYS!");

  // A telnet caller without a socket (ENiGMA writes -1, or any negative handle) and no
  // line named for COM1: the report names the handle as written. A handle the machine
  // refuses (one of the door's own descriptors, no socket) is reported with its reason.
  struct Refusal {
    const char* handle;
    std::string report;
  };
  // Makes the machine turn down handle 3, which the last of the refusals below needs; the two
  // negative handles are turned down without it.
  machine->refused_socket = 3;
  for (const Refusal& r :
       {Refusal{"-1",
                "DOOR32.SYS names no socket (handle -1): give the caller's line with "
                "--com1="},
        Refusal{"-5",
                "DOOR32.SYS names no socket (handle -5): give the caller's line with "
                "--com1="},
        Refusal{"3",
                "DOOR32.SYS names handle 3 for the caller's socket, but it is one of the "
                "door's own files"}}) {
    SCOPED_TRACE(r.handle);
    // The log is searched for the report, so text left by the refusal before it must not be there
    // to match.
    machine->local_log.clear();
    put("door32.sys", crlf(door32("2", r.handle, "38400")));
    machine->bells = 0;
    // read() and log() are used in place of expect_report(), since report() returns the text of
    // one row and these reports are longer.
    EXPECT_FALSE(read(read_door32_sys));
    EXPECT_EQ(machine->bells, 2);
    EXPECT_NE(log().find("\xFE ERROR: " + p + r.report), std::string::npos) << log();
    EXPECT_TRUE(machine->offered_sockets.empty());
  }
}

// ---------------------------------------------------------------------------------------
// Where the drop file is: configuration line 2, or --drop naming the file or its directory.

TEST_F(DropFilesTest, DropLocation) {
  // The directory must exist, because a --drop value is taken as a directory only if there is one
  // by that name; otherwise its last part is the file.
  fs::create_directory(dir_ + "/node3");
  struct Case {
    std::string given;
    // False is the configured line, taken whole as a directory, with a backslash added unless it
    // ends in a slash or backslash; empty text thus becomes "\". True is the --drop value, split
    // after its last separator, or given "./" when it has none.
    bool by_option;
    std::string path, file;
  } cases[] = {
      {"D:\\BBS", false, "D:\\BBS\\", ""},
      {"D:\\BBS\\", false, "D:\\BBS\\", ""},
      {"", false, "\\", ""},
      {"/srv/bbs/", false, "/srv/bbs/", ""},  // a slash ends a directory as a backslash does
      {dir_ + "/node3", true, dir_ + "/node3\\", ""},
      {dir_ + "/NODE3", true, dir_ + "/NODE3\\", ""},  // case-blind, as every name
      {dir_ + "/node3/", true, dir_ + "/node3/", ""},
      {dir_ + "/node3/door32.sys", true, dir_ + "/node3/", "door32.sys"},  // need not exist
      {"C:\\NODE3\\DORINFO3.DEF", true, "C:\\NODE3\\", "DORINFO3.DEF"},
      {"DOOR.SYS", true, "./", "DOOR.SYS"},  // the current directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    caller_info.drop_path = c.given;
    // Reads the text in caller_info.drop_path and splits it in place: the directory part goes back
    // there and the file part to kit.drop_file, which is empty when only a directory was given.
    door_locate_drop(c.by_option);
    EXPECT_EQ(caller_info.drop_path.str(), c.path);
    EXPECT_EQ(kit.drop_file.str(), c.file);
  }
  // A file that --drop names is read whatever it is called; its reports show its name.
  caller_info.drop_path = dir_ + "/node3/Node3.Sys";
  door_locate_drop(true);
  // "door.sys" is only the default name and gives way to the file that --drop named, whose letter
  // case is kept. Only the report below turns it to upper case.
  EXPECT_EQ(drop_file_name(door_drop_location(), "door.sys").str(), dir_ + "/node3/Node3.Sys");
  std::string shown = upcase_text(dir_ + "/node3/").str();
  expect_report(read_door_sys, "\xFE ERROR: " + shown + "NODE3.SYS not found!");
  put("node3/Node3.Sys", crlf(door_sys("COM2:", "9600")));
  ASSERT_TRUE(read(read_door_sys));
  EXPECT_EQ(caller_info.baud_rate, 9600);
}

// ---------------------------------------------------------------------------------------
// The sample board's drop files: the same caller from every BBS type, locally.

TEST_F(DropFilesTest, SampleDropFiles) {
  struct Case {
    const char* dir;
    void (*reader)();
    // The formats do not all carry the same fields: the RBBS file yields no phone, and the sf and
    // door32 files yield neither city nor phone, so those are expected empty.
    Caller want;
  } cases[] = {
      {"gap",
       read_door_sys,
       {"MIRELA DOVAN", "TARN HARBOUR, OR", "503-555-0143", 0, 0, 50, 45, true}},
      {"rbbs", read_dorinfo1_def, {"MIRELA DOVAN", "TARN HARBOUR, OR", "", 0, 0, 50, 45, true}},
      {"wc",
       read_callinfo_bbs,
       {"MIRELA DOVAN", "TARN HARBOUR, OR", "503-555-0143", 0, 0, 50, 45, true}},
      {"sf", read_sfdoors_dat, {"MIRELA DOVAN", "", "", 0, 0, 50, 45, true}},
      {"pcb",
       read_pcboard_sys,
       {"MIRELA DOVAN", "TARN HARBOUR, OR", "503-555-0143", 0, 0, 50, 45, true}},
      {"door32", read_door32_sys, {"MIRELA DOVAN", "", "", 0, 0, 50, 45, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    reset_program_state();
    // The path below the source directory is in upper case with backslashes, while the directory
    // on the host is examples/drops, so this also needs names to be found case-blind.
    caller_info.drop_path = std::string(KELVARO_SOURCE_DIR) + "\\EXAMPLES\\DROPS\\" + c.dir + "\\";
    ASSERT_TRUE(read(c.reader)) << report();
    EXPECT_EQ(Caller::now(), c.want);
  }
}

// The sample configurations name their drop directories relative to the sample board, where
// the door runs (examples/), beside CATEGORY.DAT.
TEST_F(DropFilesTest, SampleConfigurationsFromTheSampleBoard) {
  // The current directory belongs to the whole process, so it is kept here and put back at the end
  // for the tests that follow.
  std::string before = pc::current_directory();
  ASSERT_TRUE(pc::change_directory(std::string(KELVARO_SOURCE_DIR) + "/examples"));
  for (const char* type : {"gap", "pcb", "sf", "rbbs", "wc", "door32"}) {
    SCOPED_TRACE(type);
    reset_program_state();
    // The first parameter is the program's name and the second the configuration, for example
    // "gap.cfg", found in the current directory.
    pc::set_params({"kelvaro", std::string(type) + ".cfg"});
    ASSERT_TRUE(read(door_read_config)) << report();
    // The path stays relative and keeps the separators of its configuration: door32.cfg writes
    // slashes, the others backslashes.
    std::string dir =
        std::string(type) == "door32" ? "drops/door32/" : "drops\\" + std::string(type) + "\\";
    EXPECT_EQ(caller_info.drop_path.str(), dir);
    EXPECT_EQ(caller_info.user_name, "MIRELA DOVAN");
    EXPECT_EQ(caller_info.com_port, 0);
    EXPECT_EQ(caller_info.baud_rate, 0);
    EXPECT_EQ(caller_info.locked_baud, 0);
  }
  // Leaves only the program's name, so no later test finds a configuration among the parameters.
  pc::set_params({"kelvaro"});
  EXPECT_TRUE(pc::change_directory(before));
}

}  // namespace
