// The board check: the sample board's one deliberate fault, a sound board that checks
// clean, a board with one fault of each kind, the configuration and drop-file faults, and
// the menus a caller at a level sees.
#include "viewer/board_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "door/caller_info.h"
#include "platform/pc.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Keeps the problems and leaves out the notes, so a drop file that is not there, which is only a
// note, still gives an empty report. Without a level no menus are drawn.
Lines report_of(const std::string& config, std::optional<std::int16_t> level = std::nullopt) {
  Lines out;
  for (const BoardProblem& p : check_board(config, level).problems)
    out.push_back(format_problem(p));
  return out;
}

// Ends each line with a line feed, so an empty report becomes "" and a whole report compares as
// one string that reads well when a test fails.
std::string joined(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

constexpr const char* kLost1 =
    "lists/gallery.lst:2: ART\\LOST.ANS not found: callers choosing \"The Lost Screen (erased by "
    "the sysop)\" get FILE ERROR!";
constexpr const char* kLost2 =
    "lists/all.lst:2: ART\\LOST.ANS not found: callers choosing \"The Lost Screen (erased by the "
    "sysop)\" get FILE ERROR!";
constexpr const char* kLost3 =
    "lists/all.lst:18: ART\\LOST.ANS not found: callers choosing \"Encore: The Lost Screen (erased "
    "by the sysop)\" get FILE ERROR!";

// Gives each test its own copy of the sample board. The tests pass bare names such as door.cfg, so
// they rely on the copy being the current directory.
class SampleBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The recursive option brings the subdirectories along. Without it only the files directly in
    // examples would be copied, and the lists and the art would be missing.
    fs::copy(fs::path(KELVARO_SOURCE_DIR) / "examples", work_.path(), fs::copy_options::recursive);
  }
  TempWorkDir work_{"check-sample"};
};

// The seven configurations differ in their drop format, while the fault lies in the lists they
// share, so one expected report serves them all.
TEST_F(SampleBoard, ReportsTheLostScreenWhereverTheListsNameIt) {
  // Every configuration of the sample board, each with its sample caller's drop file.
  for (const char* config :
       {"door.cfg", "gap.cfg", "pcb.cfg", "sf.cfg", "rbbs.cfg", "wc.cfg", "door32.cfg"})
    EXPECT_EQ(joined(report_of(config)), joined({kLost1, kLost2, kLost3})) << config;
}

TEST_F(SampleBoard, MenusAtALevel) {
  BoardReport at0 = check_board("door.cfg", 0);
  // Asking for a level adds the menus and takes no problem away: the same three are found as
  // without a level.
  EXPECT_EQ(at0.problems.size(), 3u);
  const std::string& m = at0.menus;
  // A search with rfind from position 0 can match only at the very start, so a result of 0 means
  // that the menus begin with this text.
  EXPECT_EQ(
      m.rfind("Main Category Menu at security level 0 (CATEGORY.DAT):\n"
              "    1  The ANSI Art Gallery                                LISTS\\GALLERY.LST\n",
              0),
      0u)
      << m;
  EXPECT_NE(m.find("ANSI File Selection Menu of \"Everything (three pages)\" (LISTS\\ALL.LST):\n"),
            std::string::npos);
  EXPECT_NE(m.find("   24  Encore: Six Frame Styles"), std::string::npos);
  EXPECT_EQ(m.find("SysOp Corner"), std::string::npos);
  EXPECT_EQ(m.find("The Back Room"), std::string::npos);

  // A level equal to the entry's own is enough: at 10 the entry marked security 10 appears, while
  // the sysop category stays hidden until a higher level.
  std::string at10 = check_board("door.cfg", 10).menus;
  EXPECT_NE(at10.find("   10  The Back Room (security 10)"), std::string::npos) << at10;
  EXPECT_EQ(at10.find("SysOp Corner"), std::string::npos);
  std::string at100 = check_board("door.cfg", 100).menus;
  EXPECT_NE(at100.find("ANSI File Selection Menu of \"SysOp Corner\" (LISTS\\SYSOP.LST):\n"
                       "    1  The Back Room"),
            std::string::npos)
      << at100;
  // Every entry of the board is at level 0 or above.
  EXPECT_EQ(check_board("door.cfg", -1).menus,
            "Main Category Menu at security level -1 (CATEGORY.DAT):\n    No files to view\n");
  // With no level given the menus stay empty; the check does not fall back on the level of the
  // sample caller.
  EXPECT_TRUE(check_board("door.cfg", std::nullopt).menus.empty());
}

// Starts from a bare directory. A test lays down a board with sound_board or by hand, then writes
// over single files to bring in the fault it wants, so the report holds that fault alone.
class Board : public ::testing::Test {
 protected:
  void write(const std::string& rel, const std::string& bytes) { work_.write(rel, bytes); }
  // A small sound board around whatever a test adds.
  void sound_board(const std::string& config = "GAP\r\n.\r\nTest Board\r\nfree\r\n0\r\n") {
    write("door.cfg", config);
    // The entry is in capitals with a backslash and must still find lists/a.lst. The Ctrl-Z has to
    // come last, since text after it would be reported.
    write("CATEGORY.DAT", "LISTS\\A.LST,Files,0\r\n\x1A");
    write("lists/a.lst", "ART\\GOOD.ANS,Good,0\r\n\x1A");
    write("art/good.ans", "\x1B[1;33mHello\r\n");
  }
  TempWorkDir work_{"check"};
};

// The names here differ in case from the files on disk, and the locked speed has spaces before it.
// None of this may count as a problem.
TEST_F(Board, SoundEntriesCheckClean) {
  // LF line ends in the configuration, CATEGORY.DAT and the lists; a read-only display file.
  write("door.cfg", "gap\nDrops\nTest Board\n\n  19200\n");
  write("drops/DOOR.SYS",
        "COM1:\r\n2400\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nMIRELA DOVAN\r\nVARNA\r\n"
        "555-0100\r\n555-0101\r\n\r\n50\r\n1\r\n12-19-94\r\n2700\r\n45\r\nGR\r\n");
  // The same list is named twice in different case, and a blank line stands before the Ctrl-Z. The
  // levels -5 and $64, the latter after a tab, must both pass as numbers.
  write("CATEGORY.DAT",
        "Lists\\Art.lst,Art,0\nLISTS\\LOW.LST,For level -5 and up,-5\n"
        "LISTS\\ART.LST,Art for sysops,\t$64\n\n\x1A");
  // The levels -32768 and 32767 are the two ends of the accepted range, and "  +10" shows that
  // leading spaces and a plus sign are accepted.
  write("lists/art.lst",
        "ART\\ONE.ANS,One,0\r\nART\\SUB\\TWO.ANS,Two,  +10\r\nMUSIC\\TUNE.ANS,Tune,-32768\r\n"
        "ART\\EMPTY.ANS,An empty file,32767\r\nART\\SAUCE.ANS,Art with a record after Ctrl-Z,0\r\n"
        "ART\\FULL.ANS,A line of 255,0\r\nART\\MACRO.ANS,A macro line with music,0\r\n\x1A");
  write("lists/low.lst", "ART\\ONE.ANS,One again,-5\nART\\LOCKED.ANS,Read only,0\n");
  write("art/locked.ans", "Locked\r\n");
  // Reading needs no write access, so mode 0444 must not be reported. The assertion stops the test
  // if the mode was not set, as it would then prove nothing.
  ASSERT_EQ(chmod(work_.at("art/locked.ans").c_str(), 0444), 0);
  // One bare line feed among CR LF line ends is no problem, unlike a file whose lines all end in
  // LF alone.
  write("art/one.ans", "\x1B[2J\x1B[1;31mOne\r\n\r\nTwo\x1B[s\n\x1B[u\r\n\x1A");
  write("art/Sub/two.ANS", "Two");
  write("music/tune.ans", "\x1B[MT120 L8\r\nCDE\r\nFGA\x0E\r\nAfter the tune\r\n");
  write("art/empty.ans", "");
  // The bytes after Ctrl-Z hold bare line feeds and a long run of characters. They lie past the
  // end of the text and must not be judged.
  write("art/sauce.ans",
        "Art\r\n\x1A"
        "SAUCE00 with\nlong\nbinary " +
            std::string(400, 'x'));
  write("art/full.ans", std::string(255, 'x') + "\r\n" + std::string(255, 'y'));
  // The music here follows other text on its line and is never closed, yet the line counts as
  // text. Compare tune.ans in the next test, where the sequence begins the line.
  write("art/macro.ans", "@USER@ \x1B[MT120 CDE without its end: a text line\r\nText\r\n");
  EXPECT_EQ(joined(report_of("door.cfg")), "");
  EXPECT_EQ(board_check_main("door.cfg", std::nullopt), 0);
}

TEST_F(Board, OneProblemOfEachKind) {
  // A PCBoard board: its callers' levels are 0 to 255.
  write("door.cfg", "PCB\r\n.\r\nTest Board\r\n\r\n0\r\n");
  write("CATEGORY.DAT",
        "LISTS\\FILES.LST,Files,0\r\n"
        "LISTS\\NOWHERE.LST,Nowhere,0\r\n"
        "LISTS\\*.LST,Every list,0\r\n"
        "JUST TEXT\r\n"
        "LISTS\\MANY.LST,Many,0\r\n"
        "LISTS\\FILES.LST,Files again,x5\r\n"
        "\x1A"
        "LISTS\\LATE.LST,Late,0\r\n");
  // Each line has one fault apart from the sound first one. Level 40000 is reported as out of
  // range, but not also as hidden from PCB callers; level 300 fits the range and is reported as
  // hidden.
  write("lists/files.lst",
        "ART\\GOOD.ANS,Good,0\r\n"
        "ART\\GONE.ANS,Gone,0\r\n"
        "ART\\GOOD.ANS,Huge level,40000\r\n"
        "ART\\GOOD.ANS,Sysop only,300\r\n"
        "ART\\GOOD?.ANS,Pattern,0\r\n"
        "ART\\LF.ANS,LF only,0\r\n"
        "ART\\LONG.ANS,Long,0\r\n"
        "ART\\BOM.ANS,Byte order mark,0\r\n"
        "ART\\TUNE.ANS,Tune,0\r\n"
        "ART\\TALL.ANS,Tall,0\r\n"
        "ART\\HEAVY.ANS,Heavy,0\r\n"
        "ART\\GOOD.ANS,Just a description\r\n"
        ",Nameless,0\r\n");
  std::string many;
  for (int i = 0; i < 32768; ++i) many += "ART\\GOOD.ANS,G,0\r\n";
  write("lists/many.lst", many);
  write("art/good.ans", "Good\r\n");
  write("art/lf.ans", "one\ntwo\nthree\n");
  // A display line of any length is shown whole: no problem.
  write("art/long.ans", "short\r\n" + std::string(300, 'x') + "\r\n");
  // In the PC's code page the three bytes EF BB BF are the characters ∩╗┐, which the expected
  // report shows.
  write("art/bom.ans", "\xEF\xBB\xBFHello\r\n");
  write("art/tune.ans", "Before\r\n\x1B[MT120 L8 CDE\r\nmore notes\r\n");
  std::string tall;
  // One line past the limit of 200,000. The lines are empty, so the file stays far below the 8 MiB
  // limit and only the line count can be reported.
  for (int i = 0; i < 200001; ++i) tall += "\r\n";
  write("art/tall.ans", tall);
  std::string heavy;
  for (int i = 0; i < 33000; ++i) heavy += std::string(255, 'x') + "\r\n";
  write("art/heavy.ans", heavy);

  EXPECT_EQ(
      joined(report_of("door.cfg")),
      joined({
          "lists/files.lst:2: ART\\GONE.ANS not found: callers choosing \"Gone\" get FILE ERROR!",
          "lists/files.lst:3: security level \"40000\" lies outside -32768 to 32767: the door "
          "reads it as 32767",
          "lists/files.lst:4: security level 300 hides the entry from every PCB caller (levels up "
          "to 255)",
          "lists/files.lst:5: ART\\GOOD?.ANS is a wildcard name: the door opens names as written: "
          "callers get FILE ERROR!",
          "art/lf.ans:1: lines end in LF alone: the door reads 3 lines as one",
          "art/bom.ans:1: begins with a UTF-8 byte order mark: the door shows it as the "
          "characters ∩╗┐",
          "art/tune.ans:2: a tune begins here and never closes: the door takes every later line "
          "for music",
          "art/tall.ans:200001: the file goes on past 200,000 lines: the door shows no more of it",
          "art/heavy.ans:32897: the file goes on past 8 MiB of text: the door shows no more of it",
          "lists/files.lst:12: one comma: the door shows no description and reads \"Just a "
          "description\" as the security level",
          "lists/files.lst:13: no name: choosing \"Nameless\" goes back to the categories",
          "CATEGORY.DAT:2: LISTS\\NOWHERE.LST not found: callers choosing \"Nowhere\" see \"No "
          "files to view\"",
          "CATEGORY.DAT:3: LISTS\\*.LST is a wildcard name: the door opens names as written, not "
          "as patterns",
          "CATEGORY.DAT:4: no comma: the door reads the whole line as a security level and shows "
          "an empty entry",
          "lists/many.lst:32768: more than 32,767 entries: the door reads no further",
          "CATEGORY.DAT:6: security level \"x5\" is not a number: the door reads it as 0",
          "CATEGORY.DAT:7: text after the end-of-file mark (Ctrl-Z): the door never reads it",
      }));
  // One or more problems make the exit status 1, where the clean board gave 0.
  EXPECT_EQ(board_check_main("door.cfg", std::nullopt), 1);
}

TEST_F(Board, MissingCategoryFile) {
  // Written by hand rather than with sound_board, which would create the CATEGORY.DAT that has to
  // be missing.
  write("door.cfg", "GAP\r\n.\r\nTest Board\r\n\r\n0\r\n");
  EXPECT_EQ(joined(report_of("door.cfg")),
            "CATEGORY.DAT: not found: callers see \"No files to view\" under \"Main Category "
            "Menu\"\n");
}

TEST_F(Board, ASparseFileOfTwoGibibytesIsNoList) {
  sound_board();
  // 2ull << 30 is 2,147,483,648, one more than a signed 32-bit number holds. The ull suffix keeps
  // the shift itself from overflowing an int.
  fs::resize_file(work_.at("lists/a.lst"), 2ull << 30);  // sparse: no disk space taken
  EXPECT_EQ(joined(report_of("door.cfg")),
            "lists/a.lst: is 2,147,483,648 bytes, too large to be a list (no list of 32,767 "
            "entries comes near 67,108,864 bytes)\n");
}

TEST_F(Board, ConfigurationLines) {
  struct Case {
    const char* config;
    const char* report;
  } cases[] = {
      {"GAP \r\n.\r\nB\r\n\r\n0\r\n",
       "door.cfg:1: BBS type \"GAP \" is none the door knows: it ends with \"invalid BBS type\" "
       "(local mode starts)\n"},
      {"GAP\r\n.\r\nB\r\n\r\nfast\r\n",
       "door.cfg:5: locked speed \"fast\" is not a number: the door ends with \"Error in "
       "configuration file\"\n"},
      // The number may stand on a later line when its own is empty.
      {"GAP\r\n.\r\nB\r\n\r\n\r\n\r\n-1\r\n", "door.cfg:7: locked speed -1 is not a speed\n"},
      {"GAP\r\n.\r\nB\r\n\r\n\r\n\r\n19200\r\n", ""},
      {"GAP\r\nC:\\BBS\r\nB\r\n\r\n0\r\n",
       "door.cfg:2: drop directory \"C:\\BBS\" names drive C: without a --drive mapping for it\n"},
      {"\xEF\xBB\xBFGAP\r\n.\r\nB\r\n\r\n0\r\n",
       "door.cfg:1: begins with a UTF-8 byte order mark: the door reads it as part of line 1\n"
       "door.cfg:1: BBS type \"∩╗┐GAP\" is none the door knows: it ends with \"invalid BBS type\" "
       "(local mode starts)\n"},
      {"GAP\r\n.\r\n", ""},  // a file that ends early reads as empty lines and 0
  };
  for (const Case& c : cases) {
    // The rest of the board is sound, so whatever is reported comes from the configuration.
    sound_board(c.config);
    EXPECT_EQ(joined(report_of("door.cfg")), c.report) << c.config;
  }
  EXPECT_EQ(joined(report_of("nothere.cfg")),
            "nothere.cfg: not found: the door reports \"Unable to open file\"\n");
}

TEST_F(Board, DropFileFieldsAsTheReaderTakesThem) {
  auto door_sys = [](int line, const std::string& value, int lines = 20) {
    const char* fields[] = {"COM1:",    "2400",         "8",     "1",   "0",   "Y", "Y",  "Y",
                            "Y",        "MIRELA DOVAN", "VARNA", "555", "555", "",  "50", "1",
                            "12-19-94", "2700",         "45",    "GR"};
    std::string out;
    for (int i = 1; i <= lines; ++i)
      out += (i == line ? value : fields[i - 1]) + std::string("\r\n");
    return out;
  };
  struct Case {
    std::string drop;
    const char* report;
  } cases[] = {
      {door_sys(0, ""), ""},
      {door_sys(15, "abc"),
       "drops/door.sys:15: security level \"abc\" is not a number: the door ends with \"■ ERROR: "
       "Could not read from file: DROPS\\DOOR.SYS\"\n"},
      {door_sys(19, "70000"),
       "drops/door.sys:19: minutes left 70000 does not fit 16 bits: the door takes 4464\n"},
      {door_sys(19, "0"), "drops/door.sys:19: minutes left 0: the caller's time is up at once\n"},
      {door_sys(1, "COM5:"),
       "drops/door.sys:1: COM port 5 for a caller at 2400 bps: the door opens no port (COM1 to "
       "COM4)\n"},
      {door_sys(20, "gr"),
       "drops/door.sys:20: graphics mode \"gr\" is not \"GR\": the door turns it off\n"},
      {door_sys(0, "", 12),
       "drops/door.sys: the file ends before line 15 (security level): the door reads it and the "
       "later fields as empty and 0\n"},
      {door_sys(10, ""), "drops/door.sys: the caller's name is empty\n"},
  };
  for (const Case& c : cases) {
    sound_board("GAP\r\ndrops\r\nTest Board\r\n\r\n0\r\n");
    write("drops/door.sys", c.drop);
    EXPECT_EQ(joined(report_of("door.cfg")), c.report) << c.drop;
  }
  // No drop file: the board writes one for each call.
  fs::remove(work_.at("drops/door.sys"));
  EXPECT_EQ(joined(report_of("door.cfg")), "");
  // A read-only drop file reads as any other; so does one with LF line ends.
  write("drops/door.sys", door_sys(0, ""));
  ASSERT_EQ(chmod(work_.at("drops/door.sys").c_str(), 0444), 0);
  EXPECT_EQ(joined(report_of("door.cfg")), "");
  // A file of mode 0444 cannot be opened for writing by an ordinary user, so it is removed before
  // the next one is written under the same name.
  fs::remove(work_.at("drops/door.sys"));
  std::string lf = door_sys(15, "abc");
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.replace(at, 2, "\n");
  write("drops/door.sys", lf);
  EXPECT_EQ(
      joined(report_of("door.cfg")),
      "drops/door.sys:15: security level \"abc\" is not a number: the door ends with \"■ ERROR: "
      "Could not read from file: DROPS\\DOOR.SYS\"\n");
}

TEST_F(Board, OtherDropFormats) {
  // The same kind of fault can weigh differently by format and field: a level that is no number
  // ends the door, while a bad speed code in CALLINFO.BBS becomes 2400 bps and reading goes on.
  struct Case {
    const char* config;
    const char* name;
    std::string drop;
    const char* report;
  } cases[] = {
      {"RBBS", "dorinfo1.def",
       "B\r\nS\r\nO\r\nCOM2\r\n9600 "
       "BAUD,N,8,1\r\n0\r\nMIRELA\r\nDOVAN\r\nVARNA\r\n1\r\nhigh\r\n30\r\n",
       "drops/dorinfo1.def:11: security level \"high\" is not a number: the door ends with \"■ "
       "ERROR reading from file: DROPS\\DORINFO1.DEF\"\n"},
      {"SF", "sfdoors.dat",
       "1\r\nMIRELA DOVAN\r\nM\r\nD\r\n2400\r\n7\r\n30\r\n\r\n\r\nTRUE\r\n10\r\n",
       "drops/sfdoors.dat:6: COM port 7 for a caller at 2400 bps: the door opens no port (COM1 to "
       "COM4)\n"},
      {"DOOR32", "door32.sys",
       "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nMIRELA DOVAN\r\nMIR\r\nhigh\r\n30\r\n1\r\n1\r\n",
       "drops/door32.sys:8: security level \"high\" is not a number: the door ends with \"■ ERROR "
       "reading from file: DROPS\\DOOR32.SYS!\"\n"},
      {"DOOR32", "door32.sys", "2\r\n5\r\n38400\r\nBBS\r\n1\r\n\r\nMIR\r\n10\r\n30\r\n7\r\n1\r\n",
       "drops/door32.sys:10: emulation 7 is none of 0 to 4: the door turns ANSI off\n"},
      {"WC", "callinfo.bbs", "MIRELA DOVAN\r\nfast\r\nVARNA\r\n10\r\n30\r\nCOLOR\r\n",
       "drops/callinfo.bbs:2: speed code \"fast\" is not a number: the door takes 2400 bps\n"
       "drops/callinfo.bbs: the file ends before line 17 (phone): the door reads it and the later "
       "fields as empty and 0\n"},
  };
  for (const Case& c : cases) {
    sound_board(std::string(c.config) + "\r\ndrops\r\nTest Board\r\n\r\n0\r\n");
    write(std::string("drops/") + c.name, c.drop);
    EXPECT_EQ(joined(report_of("door.cfg")), c.report) << c.config;
    fs::remove(work_.at(std::string("drops/") + c.name));
  }

  // PCBOARD.SYS with a USERS record number past the file's end.
  sound_board("PCB\r\ndrops\r\nTest Board\r\n\r\n0\r\n");
  // The record has fixed offsets, so it starts as 128 spaces. Each replacement is as long as the
  // part it replaces, or the fields behind it would move.
  std::string pcb(128, ' ');
  pcb.replace(18, 5, " 2400");
  // The record number is stored low byte first: 3 and 0 make record 3.
  pcb[23] = 3;  // record 3
  pcb[24] = 0;
  pcb[109] = 30;
  pcb[110] = 0;
  pcb.replace(84, 12, "MIRELA DOVAN");
  pcb[125] = '1';
  write("drops/pcboard.sys", pcb);
  // The 800 bytes count as 2 records, which makes 400 bytes a record.
  write("drops/users", std::string(800, ' '));
  EXPECT_EQ(joined(report_of("door.cfg")),
            "drops/pcboard.sys: user record 3 is not in USERS (2 records): the door ends with \"■ "
            "ERROR reading from file: DROPS\\USERS!\"\n");
  // Records are counted from 1, so number 2 is the last one in the file and checks clean.
  pcb[23] = 2;
  write("drops/pcboard.sys", pcb);
  EXPECT_EQ(joined(report_of("door.cfg")), "");
}

// The check reads a drop file as the door's reader does: DORINFO's graphics flag is "1" or
// "2", a DOOR32.SYS local call on a line named with --com1= is a caller on that line; and
// the caller's record and the drop location the door keeps are left as they were.
TEST_F(Board, DropFilesReadAsTheDoorReadsThem) {
  const std::string dorinfo = "B\r\nS\r\nO\r\nCOM2\r\n9600\r\n0\r\nMIRELA\r\nDOVAN\r\nVARNA\r\n";
  // The flag is compared without trimming, so " 2" is reported. A plain "0" turns graphics off
  // too, but as a proper value it is no problem.
  struct Case {
    std::string graphics;
    const char* report;
  } cases[] = {
      {"2", ""},
      {"1", ""},
      {" 2", "drops/dorinfo1.def:10: graphics flag \" 2\" is not \"2\": the door turns it off\n"},
      {"0", ""},
  };
  for (const Case& c : cases) {
    sound_board("RBBS\r\ndrops\r\nTest Board\r\n\r\n0\r\n");
    write("drops/dorinfo1.def", dorinfo + c.graphics + "\r\n10\r\n30\r\n");
    EXPECT_EQ(joined(report_of("door.cfg")), c.report) << c.graphics;
  }

  sound_board("DOOR32\r\ndrops\r\nTest Board\r\n\r\n0\r\n");
  write("drops/door32.sys",
        "0\r\n0\r\n0\r\nBBS\r\n1\r\nMIRELA DOVAN\r\nMIR\r\n10\r\n30\r\n1\r\n1\r\n");
  // Marker values in the door's global state. The drop file's level is 10 and its directory is
  // drops, so a check that left its own readings behind would show in the last three expectations.
  caller_info.security_level = 7;
  caller_info.drop_path = "kept\\";
  kit.drop_file = "kept.sys";
  BoardReport local = check_board("door.cfg", 100);
  // An assertion rather than an expectation, because the next line reads the first note and must
  // not run on an empty list.
  ASSERT_EQ(local.notes.size(), 1u);
  EXPECT_NE(local.notes[0].text.find("comm type 0: a local call"), std::string::npos);
  EXPECT_NE(local.menus.find("ANSI File Selection Menu of \"Files\""), std::string::npos);
  BoardReport on_com1 = check_board("door.cfg", std::nullopt, {true, false, false, false});
  // The message reads the first note only when the expectation fails, and then there is one.
  EXPECT_TRUE(on_com1.notes.empty()) << on_com1.notes[0].text;
  EXPECT_TRUE(on_com1.problems.empty());
  EXPECT_EQ(caller_info.security_level, 7);
  EXPECT_EQ(caller_info.drop_path, "kept\\");
  EXPECT_EQ(kit.drop_file, "kept.sys");
}

TEST_F(Board, DropOptionStandsForLineTwo) {
  // One configuration for every node: --drop names the node's drop file or its directory.
  sound_board("RBBS\r\nnowhere\r\nTest Board\r\n\r\n0\r\n");
  // The speed "fast" is a deliberate fault: its report names the file that was read, which proves
  // that all three spellings of --drop lead to this one.
  write("nodes/3/DORINFO3.DEF",
        "B\r\nS\r\nO\r\nCOM1\r\nfast\r\n0\r\nMIRELA\r\nDOVAN\r\nVARNA\r\n1\r\n10\r\n30\r\n");
  for (const char* drop : {"nodes\\3", "nodes\\3\\", "nodes\\3\\dorinfo3.def"}) {
    // The option is global and outlasts the call, so each setting holds for the checks that follow
    // until the next one.
    pc::set_drop_option(drop);
    EXPECT_EQ(joined(report_of("door.cfg")),
              "nodes/3/DORINFO3.DEF:5: line speed \"fast\" is not a number: the door ends with "
              "\"■ ERROR reading from file: NODES\\3\\DORINFO3.DEF\"\n")
        << drop;
  }
  // A directory --drop names must hold the drop file; a --drop that names no directory
  // names the file itself, which the door needs too.
  fs::create_directories(work_.at("nodes/4"));
  pc::set_drop_option("nodes/4");
  EXPECT_EQ(joined(report_of("door.cfg")),
            "--drop: \"nodes/4\" is a directory without DORINFO1.DEF: the door ends with \"■ "
            "ERROR: NODES/4\\DORINFO1.DEF not found!\"\n");
  pc::set_drop_option("nodes/5");
  EXPECT_EQ(joined(report_of("door.cfg")),
            "nodes/5: not found (named by --drop): the door ends with \"■ ERROR: NODES/5 not "
            "found!\"\n");
  pc::set_drop_option("");
}

}  // namespace
