// The telnet line: the codec's decoding and negotiation, and the line on a socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/posix/lines/line_telnet.h"

namespace {

using namespace pc::telnet;

// Builds one three-byte negotiation command. The tests use it both for what the caller sends and
// for what the codec is expected to answer.
std::string iac(std::uint8_t verb, std::uint8_t option) {
  // Braces build the string from three chars, so an option of 0 (BINARY) stays in it as a byte.
  // The casts are needed because braces refuse a narrowing conversion.
  return std::string{char(kIac), char(verb), char(option)};
}
// Joins pieces of a byte sequence.
std::string seq(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out.append(p);
  return out;
}

// The codec decodes in place, writing the data over the input, so the text is taken by value and
// cut to the count returned. Answers for the caller go to replies, apart from the data.
std::string decode(pc::TelnetCodec& codec, std::string in, std::string& replies) {
  std::size_t n = codec.decode(reinterpret_cast<std::uint8_t*>(in.data()), in.size(), replies);
  return in.substr(0, n);
}

TEST(TelnetCodec, DataAndCommands) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
  };
  // Literals are split after a hex escape because "\xFFb" would be read as one longer escape.
  // Inputs holding a NUL are given their length, or the string would end at it.
  const Case cases[] = {
      {"plain", "hello", "hello"},
      {"escaped 0xFF",
       "a\xFF\xFF"
       "b",
       "a\xFF"
       "b"},
      {"CR NUL", std::string("x\r\0y", 4), "x\ry"},
      {"CR LF", "x\r\ny", "x\ry"},
      {"lone CR", "x\ry", "x\ry"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"NOP and GA",
       "a\xFF\xF1"
       "b\xFF\xF9",
       "ab"},
      {"subnegotiation",
       std::string("a\xFF\xFA\x18\x00VT100\xFF\xF0"
                   "b",
                   13),
       "ab"},
      {"0xFF inside a subnegotiation",
       "\xFF\xFA\x1F\xFF\xFF\x50\xFF\xF0"
       "c",
       "c"},
      {"negotiation", seq({"1", iac(kWill, kSga), "2", iac(kDo, 24), "3"}), "123"},
  };
  for (const Case& c : cases) {
    // A fresh codec for each case, since it remembers a CR, a half-read command and the options
    // agreed so far.
    pc::TelnetCodec codec;
    std::string replies;
    EXPECT_EQ(decode(codec, c.in, replies), c.data) << c.name;
  }
}

TEST(TelnetCodec, StateCarriesAcrossReads) {
  pc::TelnetCodec codec;
  std::string replies;
  std::string all;
  // The cuts fall inside each kind of sequence: CR from its NUL, 0xFF from its double, a
  // subnegotiation from its end, and DO from its option. The NUL opening the second piece is
  // dropped only if the CR of the first is remembered, and the last piece, 0x03, completes DO SGA.
  for (std::string piece : {std::string("a\r"), std::string("\0b\xFF", 3), std::string("\xFF"),
                            std::string("\xFF\xFA"), std::string("\x1F\x01"), std::string("\xFF"),
                            std::string("\xF0z\xFF\xFD"), std::string("\x03")})
    all += decode(codec, piece, replies);
  EXPECT_EQ(all, "a\rb\xFFz");
  EXPECT_EQ(replies, iac(kWill, kSga));
}

TEST(TelnetCodec, Negotiation) {
  struct Case {
    const char* name;
    std::string in;
    std::string replies;
  };
  const Case cases[] = {
      {"DO ECHO agreed", iac(kDo, kEcho), iac(kWill, kEcho)},
      {"DO SGA agreed", iac(kDo, kSga), iac(kWill, kSga)},
      {"DO BINARY agreed", iac(kDo, kBinary), iac(kWill, kBinary)},
      {"WILL SGA agreed", iac(kWill, kSga), iac(kDo, kSga)},
      {"WILL BINARY agreed", iac(kWill, kBinary), iac(kDo, kBinary)},
      {"caller's echo refused", iac(kWill, kEcho), iac(kDont, kEcho)},
      {"terminal type refused", iac(kWill, 24), iac(kDont, 24)},
      {"window size refused", iac(kWill, 31), iac(kDont, 31)},
      {"DO linemode refused", iac(kDo, 34), iac(kWont, 34)},
      {"DO twice answered once", seq({iac(kDo, kSga), iac(kDo, kSga)}), iac(kWill, kSga)},
      {"DONT of an option off: no answer", iac(kDont, kBinary), ""},
      {"WONT of an option off: no answer", iac(kWont, kSga), ""},
      {"DO then DONT", seq({iac(kDo, kBinary), iac(kDont, kBinary)}),
       seq({iac(kWill, kBinary), iac(kWont, kBinary)})},
      {"WILL then WONT", seq({iac(kWill, kSga), iac(kWont, kSga)}),
       seq({iac(kDo, kSga), iac(kDont, kSga)})},
      // Once per change of state: a refused request repeated is not answered again,
      // whatever came between that changed nothing.
      {"DO of a refused option twice", seq({iac(kDo, 99), iac(kDo, 99)}), iac(kWont, 99)},
      {"DO, DONT, DO of a refused option", seq({iac(kDo, 99), iac(kDont, 99), iac(kDo, 99)}),
       iac(kWont, 99)},
      {"WILL of a refused option twice", seq({iac(kWill, 24), iac(kWill, 24)}), iac(kDont, 24)},
      {"WILL, WONT, WILL of a refused option",
       seq({iac(kWill, 24), iac(kWont, 24), iac(kWill, 24)}), iac(kDont, 24)},
      {"DO, DONT, DO of an agreed option: each a change",
       seq({iac(kDo, kBinary), iac(kDont, kBinary), iac(kDo, kBinary)}),
       seq({iac(kWill, kBinary), iac(kWont, kBinary), iac(kWill, kBinary)})},
  };
  for (const Case& c : cases) {
    pc::TelnetCodec codec;
    std::string replies;
    // Negotiation must leave no data behind: a byte let through here would reach the door as a
    // typed key.
    EXPECT_EQ(decode(codec, c.in, replies), "") << c.name;
    EXPECT_EQ(replies, c.replies) << c.name;
  }
}

TEST(TelnetCodec, GreetingOffersEchoAndSgaAndAgreementIsNotRepeated) {
  pc::TelnetCodec codec;
  EXPECT_EQ(codec.greeting(), seq({iac(kWill, kEcho), iac(kWill, kSga)}));
  std::string replies;
  decode(codec, seq({iac(kDo, kEcho), iac(kDo, kSga)}), replies);
  EXPECT_EQ(replies, "");  // the caller's agreement is not answered again
  EXPECT_TRUE(codec.local_enabled(kEcho));

  // A caller that refuses the door's offer gets no answer to its refusal.
  pc::TelnetCodec refused;
  // Called for its effect on the codec. After an offer a DONT is the caller's answer and gets no
  // reply, whereas a DONT that follows an agreed DO is answered with WONT.
  refused.greeting();
  replies.clear();
  decode(refused, seq({iac(kDont, kEcho), iac(kDont, kSga), iac(kDont, kEcho)}), replies);
  EXPECT_EQ(replies, "");
  EXPECT_FALSE(refused.local_enabled(kEcho));
}

TEST(TelnetCodec, AFloodOfOneRequestIsAnsweredOnce) {
  pc::TelnetCodec codec;
  std::string flood;
  // 100000 rounds of two commands make 600000 bytes in and must give only 6 bytes out, so a caller
  // can't make the replies grow with its input.
  for (int i = 0; i < 100000; ++i) flood += iac(kDo, 99) + iac(kWill, 99);
  std::string replies;
  EXPECT_EQ(decode(codec, flood, replies), "");
  EXPECT_EQ(replies, seq({iac(kWont, 99), iac(kDont, 99)}));
}

class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The line works on fds[0] and the test plays the caller on fds[1]. TearDown closes only
    // fds[1] itself and leaves the other end to the line.
    line = std::make_unique<pc::TelnetLine>(fds[0]);
  }
  void TearDown() override {
    line.reset();
    if (fds[1] >= 0) close(fds[1]);
  }
  std::string caller_reads() {
    // Flushed first, so that bytes the line still holds are on the socket before the reads, which
    // don't wait and stop as soon as nothing is there.
    line->flush();
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) s.append(buf, n);
    return s;
  }
  std::string door_receives() {
    std::string s;
    std::uint8_t buf[64];
    // Up to 100 tries, with a 1 ms sleep after an empty one. Once bytes arrive, i jumps to 90 and
    // nine tries remain, so a late rest is still collected without waiting the full time.
    for (int i = 0; i < 100; ++i) {
      std::size_t n = line->receive(buf, sizeof buf);
      s.append(reinterpret_cast<char*>(buf), n);
      if (n == 0)
        usleep(1000);
      else
        i = 90;
    }
    return s;
  }
  int fds[2] = {-1, -1};
  std::unique_ptr<pc::TelnetLine> line;
};

TEST_F(TelnetLineTest, ArtWithFfBytesArrivesIntactAndNegotiationIsAnswered) {
  // The greeting goes out without any call from the test. Reading it here also keeps it out of the
  // next comparison.
  EXPECT_EQ(caller_reads(), seq({iac(kWill, kEcho), iac(kWill, kSga)}));
  for (char c : std::string("\xDB\xFF\xB0")) line->transmit(static_cast<std::uint8_t>(c));
  EXPECT_EQ(caller_reads(), "\xDB\xFF\xFF\xB0");

  std::string from_caller = seq({iac(kWill, 24), "k", std::string("\r\0", 2)});
  ASSERT_EQ(send(fds[1], from_caller.data(), from_caller.size(), 0), ssize_t(from_caller.size()));
  EXPECT_EQ(door_receives(), "k\r");
  // The refusal of option 24 arises while door_receives decodes the input, so it can be read only
  // after that call.
  EXPECT_EQ(caller_reads(), iac(kDont, 24));
  EXPECT_EQ(line->modem_status() & 0x80, 0x80);
}

TEST_F(TelnetLineTest, HangUpClearsTheCarrier) {
  close(fds[1]);
  // Marks the end as closed, so that TearDown doesn't close the same descriptor number again.
  fds[1] = -1;
  // Gives the line reads in which to meet the end of the stream before its carrier bit is checked.
  door_receives();
  EXPECT_EQ(line->modem_status() & 0x80, 0);
  EXPECT_EQ(line->modem_status() & 0x10, 0x10);  // output is not held up after a hang-up
  line->transmit('x');                           // goes nowhere, no SIGPIPE
  line->flush();
  EXPECT_TRUE(line->transmit_ready());
}

}  // namespace
