// The real door on the files of today's boards: a configuration, CATEGORY.DAT, lists and
// a drop file written with LF line ends; paths of well over 80 characters; a drop file
// per node named with --drop; DOOR32.SYS with the caller on an inherited socket; a board
// the door may only read (files of mode 444 and of another owner, run as nobody; a
// read-only mount). The door runs headless with the caller on a socket pair; the test is
// the caller, with a terminal emulator for a screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/caller_end.h"
#include "tests/support/files.h"
#include "tests/support/not_installed.h"

#ifdef KELVARO_HAVE_VTERM

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using e2e::Board;
using e2e::Caller;
using e2e::read_file;
using e2e::write_file;

// The file with every CR taken out: LF line ends, as nano, vim and Linux boards write.
void to_lf(const fs::path& p) {
  std::string text = read_file(p), out;
  for (char c : text)
    if (c != '\r') out += c;
  write_file(p, out);
}

bool have(const char* tool) {
  return e2e::run(std::string("command -v ") + tool + " >/dev/null 2>&1 && echo yes") == "yes\n";
}

// The door, started by argv (the binary, or a tool that runs it) in dir, headless, with the
// caller's end of a socket pair as its descriptor 3 and nothing on standard input and
// output; its standard error goes to a file beside the board.
struct Door {
  pid_t pid = -1;
  std::unique_ptr<Caller> caller;
  fs::path stderr_path;

  Door(const fs::path& dir, const std::vector<std::string>& argv) {
    stderr_path = dir.parent_path() / (dir.filename().string() + ".stderr");
    int fd = -1;
    pid = e2e::start_door_on_socket(dir.string(), argv, stderr_path.string(), fd);
    caller = std::make_unique<Caller>(fd);
  }
  ~Door() { e2e::kill_process(pid); }
  // The exit code once the door ended within limit, -1 when it still runs.
  int wait(std::chrono::seconds limit) { return e2e::wait_process(pid, limit, caller.get()); }
  std::string errors() const { return read_file(stderr_path); }
  std::string why() const {
    std::string screen;
    for (int r = 1; r <= 25; ++r) screen += caller->screen.row_text(r) + "\n";
    return "standard error: " + errors() + "\nscreen:\n" + screen;
  }
};

std::vector<std::string> door_args(const std::vector<std::string>& args) {
  std::vector<std::string> argv{KELVARO_BINARY, "--speaker=off"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The caller's walk: the category menu, the gallery, its first file shown whole (not
// FILE ERROR!), back, and the end of the door.
void browse_a_file(Door& door) {
  Caller& c = *door.caller;
  ASSERT_TRUE(c.wait_for("Main Category Menu")) << door.why();
  c.enter();
  ASSERT_TRUE(c.wait_for("Welcome to Kelvaro")) << door.why();
  c.enter();
  ASSERT_TRUE(c.wait_for("Press <any key> to return to menu")) << door.why();
  EXPECT_FALSE(c.screen.shows("FILE ERROR!"));
  c.send(" ");
  ASSERT_TRUE(c.wait_for("Welcome to Kelvaro")) << door.why();
  c.send("\x1B");
  ASSERT_TRUE(c.wait_for("Main Category Menu")) << door.why();
  c.send("\x1B");
  EXPECT_EQ(door.wait(20s), 0) << door.why();
}

TEST(BoardFiles, LinuxLineEndsInConfigurationCategoriesListsAndDoorSys) {
  Board board("lf");
  for (const char* f : {"t.cfg", "CATEGORY.DAT", "DOOR.SYS"}) to_lf(board.dir / f);
  for (const auto& e : fs::directory_iterator(board.dir / "lists")) to_lf(e.path());
  ASSERT_EQ(read_file(board.dir / "t.cfg").find('\r'), std::string::npos);
  Door door(board.dir, door_args({"--com1=fd:3", "t.cfg"}));
  Caller& c = *door.caller;
  ASSERT_TRUE(c.wait_for("Main Category Menu")) << door.why();
  // Every category of CATEGORY.DAT, not the first alone.
  for (const char* category : {"The ANSI Art Gallery", "Bulletins and Texts", "The Music Room"})
    EXPECT_TRUE(c.wait_for(category, 5s)) << category << "\n" << door.why();
  c.enter();
  for (const char* entry : {"Welcome to Kelvaro", "Star Chart", "Six Frame Styles"})
    EXPECT_TRUE(c.wait_for(entry, 5s)) << entry << "\n" << door.why();
  // The caller's minutes came from line 19: the door does not end by itself.
  c.pump(1500ms);
  EXPECT_EQ(door.wait(0s), -1) << "the door ended: " << door.why();
  c.send("\x1B");
  ASSERT_TRUE(c.wait_for("Main Category Menu")) << door.why();
  c.send("\x1B");
  EXPECT_EQ(door.wait(20s), 0) << door.why();
}

TEST(BoardFiles, PathsOfMoreThan80Characters) {
  Board board("long");
  fs::path deep = board.dir;
  while (deep.string().size() < 120) deep /= "a_directory_with_a_long_name";
  fs::path nodes = deep / "node7";
  write_file(nodes / "DOOR.SYS", read_file(board.dir / "DOOR.SYS"));
  fs::remove(board.dir / "DOOR.SYS");
  write_file(deep / "kelvaro.cfg", read_file(board.dir / "t.cfg"));
  std::string drop = (nodes / "DOOR.SYS").string();
  ASSERT_GT(drop.size(), 130u);
  Door door(board.dir,
            door_args({"--com1=fd:3", "--drop=" + drop, (deep / "kelvaro.cfg").string()}));
  browse_a_file(door);
}

// DOOR32.SYS with comm type 2: the caller is the inherited socket of line 2, spoken to as
// telnet (the door's first bytes are telnet negotiations); --com1=fd:3 names the same
// socket for raw bytes. The drop file of the node is named with --drop.
TEST(BoardFiles, Door32CallerOnTheInheritedSocket) {
  const std::string door32 =
      "2\r\n3\r\n38400\r\nMystic BBS\r\n5\r\nJoe Caller\r\nJoe\r\n50\r\n45\r\n1\r\n2\r\n";
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "--com1=fd:3" : "telnet from the drop file");
    Board board("door32");
    board.write("t.cfg", "DOOR32\nnodes/none\nThe Test Board\n\n0\n");
    write_file(board.dir / "nodes" / "node2" / "door32.sys", door32);
    std::vector<std::string> args{"--drop=nodes/node2", "t.cfg"};
    if (raw) args.insert(args.begin(), "--com1=fd:3");
    Door door(board.dir, door_args(args));
    Caller& c = *door.caller;
    ASSERT_TRUE(c.wait_for("Main Category Menu")) << door.why();
    bool negotiated = c.received.find("\xFF\xFB") != std::string::npos;  // IAC WILL
    EXPECT_EQ(negotiated, !raw) << c.received.substr(0, 40);
    c.send("\x1B");
    EXPECT_EQ(door.wait(20s), 0) << door.why();
  }
}

TEST(BoardFiles, Door32WithoutASocketNeedsTheLineNamed) {
  Board board("door32none");
  board.write("t.cfg", "DOOR32\n.\nThe Test Board\n\n0\n");
  board.write("DOOR32.SYS", "2\n-1\n38400\nENiGMA\n5\nJoe Caller\nJoe\n50\n45\n1\n2\n");
  Door door(board.dir, door_args({"t.cfg"}));
  EXPECT_EQ(door.wait(20s), 0) << door.why();
  EXPECT_NE(door.errors().find("DOOR32.SYS names no socket (handle -1): give the caller's line "
                               "with --com1="),
            std::string::npos)
      << door.errors();
}

// A DOOR32.SYS handle that is not a socket or terminal the BBS handed over: the door's own
// log (descriptor 3, opened before the drop file is read) or monitor socket (4), a regular
// file it inherited, a negative handle. Each is a start-up report naming the handle as
// written; the log and the socket stay the door's (the end is logged, the socket removed).
TEST(BoardFiles, Door32HandlesThatAreNoCallersSocket) {
  struct Case {
    const char* name;
    const char* handle;
    const char* report;
  };
  const Case cases[] = {
      {"the door's log", "3",
       "DOOR32.SYS names handle 3 for the caller's socket, but it is one of the door's own "
       "files"},
      {"the monitor's socket", "4",
       "DOOR32.SYS names handle 4 for the caller's socket, but it is one of the door's own "
       "files"},
      {"a regular file", "5",
       "DOOR32.SYS names handle 5 for the caller's socket, but it is neither a socket nor a "
       "terminal"},
      {"a negative handle", "-5",
       "DOOR32.SYS names no socket (handle -5): give the caller's line with --com1="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board("door32own");
    board.write("t.cfg", "DOOR32\n.\nThe Test Board\n\n0\n");
    board.write("DOOR32.SYS", std::string("2\n") + c.handle +
                                  "\n38400\nMystic\n5\nJoe Caller\nJoe\n50\n45\n1\n2\n");
    board.write("plain.txt", "a regular file\n");
    // Descriptors 3 and 4 closed, so the log and the monitor's socket take them; 5 is the
    // regular file.
    std::string out =
        e2e::run("cd " + e2e::quoted(board.dir.string()) + " && " + KELVARO_BINARY +
                 " --speaker=off --log=door.log --monitor=node.sock t.cfg 3>&- 4>&- 5<plain.txt "
                 "</dev/null >/dev/null 2>&1; echo EXIT=$?");
    EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
    std::string log = read_file(board.dir / "door.log");
    EXPECT_NE(log.find(c.report), std::string::npos) << log;
    EXPECT_NE(log.find("end: "), std::string::npos) << "the end was not logged:\n" << log;
    EXPECT_FALSE(fs::exists(board.dir / "node.sock")) << "the monitor's socket was left";
  }
}

// A board in a directory whose name is UTF-8, as the sysop's shell shows it: the log gives
// the host path of a missing file in those same bytes.
TEST(BoardFiles, HostPathsInTheLogAreTheHostsBytes) {
  Board board("utf8");
  fs::path dir = board.dir / "board-\xC3\xA4";
  fs::create_directories(dir);
  for (const char* f : {"t.cfg", "CATEGORY.DAT"}) fs::copy_file(board.dir / f, dir / f);
  std::string out = e2e::run("cd " + e2e::quoted(dir.string()) + " && " + KELVARO_BINARY +
                             " --speaker=off --log=door.log t.cfg </dev/null >/dev/null 2>&1; "
                             "echo EXIT=$?");
  EXPECT_NE(out.find("EXIT=0"), std::string::npos) << out;
  std::string log = read_file(dir / "door.log");
  EXPECT_NE(log.find("DOOR.SYS is " + dir.string() + "/DOOR.SYS on this host"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("board-\xE2\x94\x9C"), std::string::npos) << "read as code page 437:\n" << log;
}

// The board as a sysop unpacks it from a zip into a directory of another user: the art,
// lists and drop file of mode 444 or another owner's, the door run as nobody.
TEST(BoardFiles, ReadOnlyBoardAsAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run the door as nobody (run the tests as root)";
  if (!have("setpriv")) GTEST_SKIP() << e2e::not_installed("setpriv", "util-linux");
  Board board("ro");
  for (const auto& e : fs::recursive_directory_iterator(board.dir))
    fs::permissions(e.path(), e.is_directory()
                                  ? fs::perms(0555)
                                  : fs::perms(e.path().filename() == "DOOR.SYS" ? 0644 : 0444));
  fs::permissions(board.dir, fs::perms(0555));
  Door door(board.dir, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        KELVARO_BINARY, "--speaker=off", "--com1=fd:3", "t.cfg"});
  browse_a_file(door);
  fs::permissions(board.dir, fs::perms(0755));
}

// The board on a read-only mount (a read-only bind mount, ProtectSystem=, an NFS export
// mounted read-only): every file refuses writing, to root too.
TEST(BoardFiles, BoardOnAReadOnlyMount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount (run the tests as root)";
  if (!have("unshare")) GTEST_SKIP() << e2e::not_installed("unshare", "util-linux");
  if (e2e::run("unshare --mount true && echo yes") != "yes\n")
    GTEST_SKIP() << "no mount namespace here (run the tests as root where unshare may make one)";
  Board board("rom");
  std::string dir = board.dir.string();
  std::string script = "mount --bind " + e2e::quoted(dir) + " " + e2e::quoted(dir) +
                       " && mount -o remount,bind,ro " + e2e::quoted(dir) + " && cd " +
                       e2e::quoted(dir) + " && ! touch DOOR.SYS 2>/dev/null && exec " +
                       e2e::quoted(KELVARO_BINARY) + " --speaker=off --com1=fd:3 t.cfg";
  Door door(board.dir, {"unshare", "--mount", "--propagation", "private", "sh", "-c", script});
  browse_a_file(door);
}

}  // namespace

#else

TEST(BoardFiles, NeedsLibvterm) {
  GTEST_SKIP() << e2e::not_installed("libvterm", "libvterm-dev");
}

#endif
