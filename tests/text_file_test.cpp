// The line rules and number fields of text files, on real files in a temporary directory.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/failed_files.h"
#include "tests/support/temp_dir.h"

namespace {

class TextFileTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) {
    return tmp_.write(name, bytes);
  }

  // Every line of the file, by text_read_line until text_at_eof; lf_ends: the rules of
  // records of lines (text_assign), else those of display files.
  std::vector<std::string> lines_of(const std::string& bytes, bool lf_ends = false) {
    pc::TextFile f;
    pc::text_assign(f, write("t.txt", bytes));
    f.lone_lf_ends_line = lf_ends;
    EXPECT_EQ(pc::text_reset(f), 0);
    std::vector<std::string> out;
    while (!pc::text_at_eof(f) && out.size() < 100) out.push_back(pc::text_read_line(f).str());
    pc::text_close(f);
    EXPECT_EQ(pc::text_status(f), 0);
    return out;
  }

  TempDir tmp_{"text"};
};

using Lines = std::vector<std::string>;

TEST_F(TextFileTest, LineRules) {
  const std::string l300(300, 'x');
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},  // no final CR
      {"a\r\n\x1A"
       "more\r\n",
       {"a"}},                         // text after Ctrl-Z never read
      {"a\nb\r\n", {"a\nb"}},          // lone LF belongs to the line
      {"a\r\rb\r\n", {"a", "", "b"}},  // CR ends a line, LF is optional
      {"a\r\n\nb\r\n", {"a", "\nb"}},  // only one LF after a CR is skipped
      {"ab\x1A", {"ab"}},              // Ctrl-Z inside a line ends it
      {"", {}},
      {"\r\n", {""}},
      {l300 + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
      {std::string(255, 'y') + "\r\nz", {std::string(255, 'y'), "z"}},
      {std::string("\0\xFE\r\n", 4), {std::string("\0\xFE", 2)}},  // NUL and CP437 bytes kept
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

// Files written on Linux: a lone LF ends a line of the configuration, the drop files and
// the lists, as CR, CR LF do; a CR LF pair is still one line end.
TEST_F(TextFileTest, LoneLfEndsARecordLine) {
  const std::string l300(300, 'x');
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\nc\r\n", {"a", "b", "c"}},  // mixed
      {"a\n\nb\n", {"a", "", "b"}},        // an empty line
      {"a\r\n\nb\r\n", {"a", "", "b"}},    // the LF after CR LF ends an empty line
      {"a\n\rb\n", {"a", "", "b"}},        // LF CR: two line ends
      {"a\n\x1A"
       "b\n",
       {"a"}},
      {l300 + "\nnext\n", {std::string(255, 'x'), "next"}},
      {l300 + "\r\nnext\n", {std::string(255, 'x'), "next"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.bytes, true), c.lines) << testing::PrintToString(c.bytes);
  pc::TextFile f;
  pc::text_assign(f, "x");
  EXPECT_TRUE(f.lone_lf_ends_line) << "the ordinary driver reads records of lines";
}

TEST_F(TextFileTest, LinesCrossBlockBoundaries) {
  // CR at the end of one block and its LF at the start of the next; a line end, a
  // Ctrl-Z and a long line's skipped rest on both sides of block ends.
  const std::size_t block = pc::TextFile::kBufferSize;
  std::string first(block - 1, 'a');
  Lines got = lines_of(first + "\r\n" + std::string(200, 'b') + "\r\nc");
  EXPECT_EQ(got, (Lines{std::string(255, 'a'), std::string(200, 'b'), "c"}));
  std::string two_blocks(2 * block + 17, 'q');
  EXPECT_EQ(lines_of(two_blocks + "\r\nend\r\n"), (Lines{std::string(255, 'q'), "end"}));
  EXPECT_EQ(lines_of(two_blocks + "\nend\n", true), (Lines{std::string(255, 'q'), "end"}));
  EXPECT_EQ(lines_of("x\r\n" + two_blocks +
                     "\x1A"
                     "after\r\n"),
            (Lines{"x", std::string(255, 'q')}));
  std::string to_edge(block - 3, 'e');  // "\r\n" ends the block; the next line starts it
  EXPECT_EQ(lines_of("ab\r" + to_edge + "\r\n" + "next"),
            (Lines{"ab", std::string(255, 'e'), "next"}));
}

TEST_F(TextFileTest, ReadsPastTheEndAreEmptyWithoutError) {
  pc::TextFile f;
  pc::text_assign(f, write("t.txt", "only\r\n"));
  ASSERT_EQ(pc::text_reset(f), 0);
  EXPECT_EQ(pc::text_read_line(f), "only");
  EXPECT_TRUE(pc::text_at_eof(f));
  EXPECT_EQ(pc::text_read_line(f), "");
  std::int32_t n = 99;
  EXPECT_TRUE(pc::text_read_number(f, n));
  EXPECT_EQ(n, 0);
  pc::text_close(f);
  EXPECT_EQ(pc::text_status(f), 0);
}

TEST_F(TextFileTest, NumberFields) {
  struct Case {
    std::string bytes;
    bool ok;
    std::int32_t value;
    std::string next_line;  // the line read after the number
  } cases[] = {
      {"2400\r\nnext\r\n", true, 2400, "next"},
      {"  \t-17 rest of line\r\nnext\r\n", true, -17, "next"},
      {"\r\n\r\n+42\r\nnext\r\n", true, 42, "next"},  // empty lines skipped
      {"$1F\r\nnext", true, 31, "next"},
      {"$ffffffff\r\nnext", true, -1, "next"},
      {"-$10\r\nnext", true, -16, "next"},
      {"2147483647\r\nnext", true, 2147483647, "next"},
      {"-2147483648\r\nnext", true, INT32_MIN, "next"},
      {"12\nnext\r\nafter", true, 12, "next"},  // a lone LF ends the line (Linux files)
      {"   ", true, 0, ""},                     // end of file: 0 without error
      {"\x1A"
       "5",
       true, 0, ""},
      {"COM1:\r\nnext", false, 0, "next"},
      {"12abc\r\nnext", false, 0, "next"},
      {"-\r\nnext", false, 0, "next"},
      {"$\r\nnext", false, 0, "next"},
      {"2147483648\r\nnext", false, 0, "next"},  // beyond 32 bits
      {"$100000000\r\nnext", false, 0, "next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    pc::TextFile f;
    pc::text_assign(f, write("n.txt", c.bytes));
    ASSERT_EQ(pc::text_reset(f), 0);
    std::int32_t v = 1234;
    EXPECT_EQ(pc::text_read_number(f, v), c.ok);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(pc::text_status(f), c.ok ? 0 : 106);
    EXPECT_EQ(pc::text_read_line(f).str(), c.next_line);
    pc::text_close(f);
    EXPECT_EQ(pc::text_status(f), 0);
  }
}

TEST(TextToNumber, WholeTextRules) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  } cases[] = {
      {"3", true, 3},   {"  2400", true, 2400}, {"-5", true, -5},
      {"$A", true, 10}, {"", false, 0},         {"3 ", false, 0},
      {"x", false, 0},  {"  ", false, 0},       {"9600bps", false, 0},
  };
  for (const auto& c : cases) {
    std::int32_t v = 77;
    EXPECT_EQ(pc::text_to_number(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(TextFileTest, OpenIsReadOnlyWhateverTheRecordMode) {
  std::string path = write("ro.txt", "line\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  std::uint8_t saved = pc::file_open_mode;
  pc::file_open_mode = 2;
  pc::TextFile f;
  pc::text_assign(f, path);
  EXPECT_EQ(pc::text_reset(f), 0);
  EXPECT_EQ(pc::text_read_line(f), "line");
  pc::text_close(f);
  pc::file_open_mode = saved;
  EXPECT_EQ(pc::text_status(f), 0);
}

TEST_F(TextFileTest, FailedOpenLeavesStatusUntilRead) {
  pc::TextFile f;
  pc::text_assign(f, tmp_.at("missing.txt"));
  EXPECT_EQ(pc::text_reset(f), 2);
  EXPECT_EQ(f.mode, pc::TextMode::kClosed);
  // The first error is kept: reading the closed file does not replace it.
  EXPECT_EQ(pc::text_read_line(f), "");
  EXPECT_EQ(pc::text_status(f), 2);
  EXPECT_EQ(pc::text_status(f), 0);  // cleared by reading it
}

// An error belongs to its file: left untaken, it is still that file's for its own caller
// and never another file's; a file assigned again starts without one.
TEST_F(TextFileTest, AnErrorStaysWithItsFile) {
  pc::TextFile bad;
  pc::text_assign(bad, write("bad.txt", "FAST\r\n"));
  ASSERT_EQ(pc::text_reset(bad), 0);
  std::int32_t v = 0;
  EXPECT_FALSE(pc::text_read_number(bad, v));

  pc::TextFile good;
  pc::text_assign(good, write("good.txt", "7\r\n"));
  ASSERT_EQ(pc::text_reset(good), 0);
  EXPECT_TRUE(pc::text_read_number(good, v));
  EXPECT_EQ(v, 7);
  EXPECT_EQ(pc::text_status(good), 0);
  EXPECT_EQ(pc::text_close(good), 0);
  EXPECT_EQ(pc::text_status(good), 0);

  EXPECT_EQ(pc::text_close(bad), 0);
  EXPECT_EQ(pc::text_status(bad), 106) << "the failed read's, kept through the close";
  EXPECT_EQ(pc::text_close(bad), 103) << "a second close";
  pc::text_assign(bad, tmp_.at("good.txt"));
  EXPECT_EQ(pc::text_status(bad), 0);

  ASSERT_TRUE(leave_failed_text_files(tmp_.path()));
  EXPECT_EQ(lines_of("a\r\n"), Lines{"a"});  // its status is 0 after the close
}

TEST_F(TextFileTest, NamesAreHostPathsOfUpTo255) {
  pc::TextFile f;
  pc::text_assign(f, std::string(300, 'n'));
  EXPECT_EQ(std::string(f.name), std::string(255, 'n'));
  // A path of well over 79 characters that exists opens.
  std::string rel;
  while (tmp_.path().size() + rel.size() < 150) rel += "a_rather_long_directory_name/";
  std::string path = write(rel + "file.txt", "long\r\n");
  ASSERT_GT(path.size(), 150u);
  pc::text_assign(f, path);
  ASSERT_EQ(pc::text_reset(f), 0);
  EXPECT_EQ(pc::text_read_line(f), "long");
  pc::text_close(f);
  EXPECT_EQ(pc::text_status(f), 0);
}

// A fill error ends the line as at the end of the data and becomes the I/O status.
TEST(TextFileDriver, FillErrorReadsAsEndOfFile) {
  pc::TextFile f;
  pc::text_assign(f, "unused");
  f.open = [](pc::TextFile& t) -> std::uint16_t {
    t.fill = [](pc::TextFile& u) -> std::uint16_t {
      if (u.handle == 1) return 30;  // the second block fails
      u.handle = 1;
      u.buffer.assign({'a', 'b', 'c'});
      u.buffer_pos = 0;
      u.buffer_end = 3;
      return 0;
    };
    t.close = [](pc::TextFile&) -> std::uint16_t { return 0; };
    t.handle = 0;
    return 0;
  };
  ASSERT_EQ(pc::text_reset(f), 0);
  EXPECT_EQ(pc::text_read_line(f), "abc");
  EXPECT_TRUE(pc::text_at_eof(f));
  pc::text_close(f);
  EXPECT_EQ(pc::text_status(f), 30);
}

}  // namespace
