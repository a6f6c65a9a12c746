/*
 * Puts a byte-at-a-time telnet state machine between the raw line and the door. TelnetLine hands
 * each block read to its TelnetCodec, which moves the data bytes to the front of the same buffer
 * and collects negotiation answers; the line then queues those answers with the door's output. The
 * codec keeps its parse state and the state of each option between calls, so a sequence split
 * across two reads is resumed.
 */
#include "platform/posix/lines/line_telnet.h"

namespace pc {

using namespace telnet;

namespace {
std::string command(std::uint8_t verb, std::uint8_t option) {
  return std::string{static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}
bool door_offers(std::uint8_t option) {
  return option == kEcho || option == kSga || option == kBinary;
}
bool door_accepts_from_caller(std::uint8_t option) {
  return option == kSga || option == kBinary;
}
}  // namespace

std::string TelnetCodec::greeting() {
  // The offers are recorded before they are sent, so the caller's DO finds kWantYes and turns it
  // into kYes without a reply.
  local_[kEcho] = Side::kWantYes;
  local_[kSga] = Side::kWantYes;
  return command(kWill, kEcho) + command(kWill, kSga);
}

void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  Side& us = local_[option];
  Side& him = remote_[option];
  switch (verb) {
    case kDo:
      if (us == Side::kWantYes) {
        us = Side::kYes;  // the caller agrees to the door's offer: nothing to answer
      } else if (us == Side::kNo) {
        // kRefused matches no branch on a later DO, so a repeated request for, say, option 24 gets
        // one WONT and then silence.
        us = door_offers(option) ? Side::kYes : Side::kRefused;
        replies += command(us == Side::kYes ? kWill : kWont, option);
      }
      break;
    case kDont:
      if (us == Side::kYes) replies += command(kWont, option);
      if (us == Side::kYes || us == Side::kWantYes) us = Side::kNo;  // a refusal is not answered
      break;
    case kWill:
      if (him == Side::kNo) {
        him = door_accepts_from_caller(option) ? Side::kYes : Side::kRefused;
        replies += command(him == Side::kYes ? kDo : kDont, option);
      }
      break;
    case kWont:
      if (him == Side::kYes) {
        him = Side::kNo;
        replies += command(kDont, option);
      }
      break;
    default:
      break;
  }
}

std::size_t TelnetCodec::decode(std::uint8_t* data, std::size_t n, std::string& replies) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = data[i];
    switch (state_) {
      case State::kCr:
        state_ = State::kData;
        // The CR was kept when it arrived, so only the byte after it is dropped here; any other
        // byte is handled as data, and CR CR LF yields two CRs.
        if (b == 0 || b == '\n') break;  // CR NUL and CR LF are the Enter key: CR
        [[fallthrough]];
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else {
          // out never passes i, since each input byte yields at most one output byte, so writing
          // in place cannot overwrite unread input.
          data[out++] = b;
          if (b == '\r') state_ = State::kCr;
        }
        break;
      case State::kIac:
        if (b == kIac) {
          data[out++] = kIac;
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, break and the like: consumed
        }
        break;
      case State::kOption:
        negotiate(verb_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        // Only IAC SE ends a subnegotiation; IAC followed by any other byte, a doubled IAC
        // included, goes back to skipping.
        state_ = b == kSe ? State::kData : State::kSub;
        break;
    }
  }
  return out;
}

TelnetLine::TelnetLine(int fd) : FdLine(fd, fd, true) {
  set_escaped_byte(kIac);
  queue_output(codec_.greeting());
}

std::size_t TelnetLine::decode(std::uint8_t* data, std::size_t n) {
  std::string replies;
  std::size_t kept = codec_.decode(data, n, replies);
  if (!replies.empty()) queue_output(replies);
  return kept;
}

// The one place the door's 0xFF becomes IAC IAC: the transmit window stops at every 0xFF
// (set_escaped_byte), so each one arrives here.
void TelnetLine::encode(std::uint8_t byte) {
  if (byte == kIac) out_.push_back(kIac);
  out_.push_back(byte);
}

std::unique_ptr<SerialLine> open_telnet_line(const std::string& number, std::string& error) {
  int fd = -1;
  if (!parse_open_fd(number, fd, error)) return nullptr;
  return std::make_unique<TelnetLine>(fd);
}

}  // namespace pc
