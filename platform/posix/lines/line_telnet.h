// The telnet protocol on a caller's socket (telnet:N). The door's 0xFF bytes go out as
// IAC IAC; the caller's commands and option negotiation are answered or consumed and never
// reach the door as input; CR NUL and CR LF arrive as CR.
//
// Options: the door echoes (WILL ECHO) and runs without go-ahead (SGA, both ways), as a
// BBS does; binary transmission is agreed to when the caller asks for it. Everything else
// is refused. Each option is answered once per change of its state (RFC 1143): a request
// for a state already in effect, a second request the door has refused already, and the
// caller's answer to the door's own offer get no reply, so negotiation cannot loop and a
// caller repeating a request gets nothing to queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix/lines/line_fd.h"

namespace pc {

namespace telnet {
constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
constexpr std::uint8_t kSb = 250, kSe = 240;
constexpr std::uint8_t kBinary = 0, kEcho = 1, kSga = 3;
}  // namespace telnet

class TelnetCodec {
 public:
  // The door's opening offer: WILL ECHO, WILL SGA.
  std::string greeting();
  // Decodes n bytes from the caller in place and returns the data bytes left; answers to
  // the caller's negotiation are appended to replies.
  std::size_t decode(std::uint8_t* data, std::size_t n, std::string& replies);

  // The door's side counts as on from its offer until the caller refuses it.
  bool local_enabled(std::uint8_t option) const {
    return local_[option] == Side::kYes || local_[option] == Side::kWantYes;
  }
  bool remote_enabled(std::uint8_t option) const { return remote_[option] == Side::kYes; }

 private:
  enum class State { kData, kCr, kIac, kOption, kSub, kSubIac };
  // One side of an option: off, on, or offered by the door and not yet answered; refused:
  // off, and the door said so once already.
  enum class Side : std::uint8_t { kNo, kYes, kWantYes, kRefused };
  void negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  Side local_[256] = {};   // the door's side (WILL / WONT)
  Side remote_[256] = {};  // the caller's side (DO / DONT)
};

class TelnetLine : public FdLine {
 public:
  explicit TelnetLine(int fd);

 protected:
  std::size_t decode(std::uint8_t* data, std::size_t n) override;
  void encode(std::uint8_t byte) override;

 private:
  TelnetCodec codec_;
};

std::unique_ptr<SerialLine> open_telnet_line(const std::string& number, std::string& error);

}  // namespace pc
