// kelvaro --check as a sysop runs it: the real binary in the board's directory, its report
// on standard output and its exit status (0 clean, 1 problems, 2 usage).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/board.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct CheckRun {
  std::string out;
  int status = -1;
};

// Runs the binary with args in dir; standard error is kept apart from the report.
CheckRun check(const std::string& dir, const std::string& args) {
  std::string command = "cd " + e2e::quoted(dir) + " && " + e2e::quoted(KELVARO_BINARY) + " " +
                        args + " 2>/dev/null </dev/null";
  CheckRun r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(BoardCheckBinary, SampleBoardShowsItsDeliberateFaultOnly) {
  std::string examples = std::string(KELVARO_SOURCE_DIR) + "/examples";
  CheckRun r = check(examples, "--check door.cfg");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "lists/gallery.lst:2: ART\\LOST.ANS not found: callers choosing \"The Lost Screen "
            "(erased by the sysop)\" get FILE ERROR!\n"
            "lists/all.lst:2: ART\\LOST.ANS not found: callers choosing \"The Lost Screen (erased "
            "by the sysop)\" get FILE ERROR!\n"
            "lists/all.lst:18: ART\\LOST.ANS not found: callers choosing \"Encore: The Lost Screen "
            "(erased by the sysop)\" get FILE ERROR!\n"
            "./door.sys: note: not there now: the board writes it for each call; a door started "
            "without it ends with \"■ ERROR: .\\DOOR.SYS not found!\"\n");
  const std::string lost = r.out.substr(0, r.out.find("./door.sys"));
  // --drop in place of the configuration's drop directory: the sample caller's DOOR.SYS, a
  // local call; a drop file that --drop names and that is not there is a problem.
  struct Case {
    const char* drop;
    const char* said;
  } cases[] = {
      {"drops/gap",
       "drops/gap/DOOR.SYS:1: note: a local call (COM port 0 or speed 0): the door opens no line "
       "and the caller sees nothing of it\n"},
      {"drops/door32/DOOR32.SYS",
       "drops/door32/DOOR32.SYS:1: note: comm type 0: a local call; the door opens no line unless "
       "--com1= names the caller's line (a board's standard I/O writes type 0)\n"},
      {"/nonexistent/DOOR.SYS",
       "/nonexistent/DOOR.SYS: not found (named by --drop): the door ends with \"■ ERROR: "
       "/NONEXISTENT/DOOR.SYS not found!\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop);
    std::string config =
        std::string(c.drop).find("32") != std::string::npos ? "door32.cfg" : "door.cfg";
    CheckRun dropped = check(examples, "--drop=" + std::string(c.drop) + " --check " + config);
    EXPECT_EQ(dropped.status, 1);
    std::string problems = std::string(c.said).find("note:") == std::string::npos
                               ? std::string(c.said) + lost
                               : lost + c.said;
    EXPECT_EQ(dropped.out, problems);
  }
  CheckRun menus = check(examples, "--check --level=100 door.cfg");
  EXPECT_EQ(menus.status, 1);
  EXPECT_NE(menus.out.find("\n\nMain Category Menu at security level 100 (CATEGORY.DAT):\n"),
            std::string::npos)
      << menus.out;
  EXPECT_NE(menus.out.find("SysOp Corner"), std::string::npos);
}

TEST(BoardCheckBinary, CleanBoardDriveMappingsAndUsage) {
  TempDir board("check-bin");
  board.write("door.cfg", "GAP\r\nC:\\DROPS\r\nTest Board\r\n\r\n0\r\n");
  board.write("CATEGORY.DAT", "LISTS\\A.LST,Files,0\r\n");
  board.write("lists/a.lst", "C:\\ART\\GOOD.ANS,Good,0\r\n");
  board.write("bbs/art/good.ans", "Good\r\n");
  std::string drive = "--drive=C:" + e2e::quoted(board.at("bbs"));
  CheckRun clean = check(board.path(), drive + " --check door.cfg");
  EXPECT_EQ(clean.status, 0);  // a drop file written for each call is a note, no problem
  EXPECT_EQ(clean.out,
            board.at("bbs") +
                "/DROPS/door.sys: note: not there now: the board writes it for each "
                "call; a door started without it ends with \"■ ERROR: C:\\DROPS\\DOOR.SYS "
                "not found!\"\n");
  // Without the mapping the drop directory and the art are out of reach.
  CheckRun unmapped = check(board.path(), "--check door.cfg");
  EXPECT_EQ(unmapped.status, 1);
  EXPECT_NE(unmapped.out.find("door.cfg:2: drop directory"), std::string::npos) << unmapped.out;
  EXPECT_NE(unmapped.out.find("lists/a.lst:1: C:\\ART\\GOOD.ANS not found"), std::string::npos);

  EXPECT_EQ(check(board.path(), "--check").status, 2);
  for (const char* option : {"-v", "-V", "-x"})
    EXPECT_EQ(check(board.path(), std::string("--check ") + option).status, 2) << option;
  EXPECT_EQ(check(board.path(), "--check --level=99999 door.cfg").status, 2);
  EXPECT_EQ(check(board.path(), "--level=1 door.cfg").status, 2);
}

TEST(BoardCheckBinary, DropFilesNoBoardCouldWriteAndADoor32HandleForTheOption) {
  // --drop naming what can never be a drop file (a FIFO, a device, a directory without the
  // file); a DOOR32.SYS that leaves the caller's line to --com1= (handle -1), checked
  // without that option and with it.
  TempDir board("check-drop");
  board.write("door.cfg", "GAP\r\n.\r\nTest Board\r\n\r\n0\r\n");
  board.write("door32.cfg", "DOOR32\r\nnode\r\nTest Board\r\n\r\n0\r\n");
  board.write("CATEGORY.DAT", "LISTS\\A.LST,Files,0\r\n");
  board.write("lists/a.lst", "ART\\GOOD.ANS,Good,0\r\n");
  board.write("art/good.ans", "Good\r\n");
  board.write("empty/readme.txt", "no drop file here\n");
  board.write("node/door32.sys",
              "2\r\n-1\r\n38400\r\nENiGMA\r\n5\r\nJoe Caller\r\nJoe\r\n50\r\n"
              "45\r\n1\r\n2\r\n");
  ASSERT_EQ(mkfifo(board.at("pipe").c_str(), 0644), 0);
  struct Case {
    const char* args;
    const char* finding;  // "" for a clean board
  };
  const Case cases[] = {
      {"--drop=pipe --check door.cfg",
       "--drop: \"pipe\" is a FIFO (a named pipe), not a drop file: the door ends with"},
      {"--drop=/dev/null --check door.cfg",
       "--drop: \"/dev/null\" is a device, not a drop file: the door ends with"},
      {"--drop=empty --check door.cfg",
       "--drop: \"empty\" is a directory without DOOR.SYS: the door ends with"},
      {"--check door32.cfg", "names no socket (handle -1): give the caller's line with --com1="},
      {"--com1=stdio --check door32.cfg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CheckRun r = check(board.path(), c.args);
    if (*c.finding == 0) {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(c.finding), std::string::npos) << r.out;
    }
  }
}

}  // namespace
