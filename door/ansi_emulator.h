// The ANSI parser and the local screen: the character stream that goes to the caller, read
// once into actions (a run of glyphs, a control code, ESC and a character, a control
// sequence with its parameters) that go to a table of consumers in turn. The local screen
// is one consumer (cursor moves, save/restore, erase, SGR 0, 1, 5, 30-37, 40-47, iCE
// colours on and off); the VT writer of the caller's terminal is another. A control
// sequence runs from ESC "[" through its parameter bytes (0x30-0x3F: digits, ";" and the
// private markers "<", "=", ">", "?") and intermediate bytes (0x20-0x2F) to its final
// byte, and is reported whole, whether a consumer acts on it or not.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/short_text.h"

// Where the emulator stands in the character stream.
enum class EscapeState : std::uint8_t {
  ground,     // plain text and control codes
  escape,     // ESC seen
  csi_entry,  // ESC "[" seen
  csi_param,  // ESC "[" and a parameter or intermediate byte seen: collecting to the final
};

// The parameters of a control sequence, read as their characters arrive: one count per
// parameter, the first two kept for cursor positions and counts, and the SGR effect of the
// finished parameters gathered as attr = (attr & ~sgr_clear) | sgr_set, so that a sequence
// split anywhere reads the same as one seen whole. Every field starts at 0, so beginning a
// sequence is a plain clear (a cost each sequence pays).
struct CsiParameters {
  std::uint8_t length = 0;      // parameter characters taken, at most kMaxParameters
  std::uint8_t separators = 0;  // semicolons taken: the parameter being read
  std::uint16_t count = 0;      // the parameter being read, 16 bits wrapping
  bool count_has_digit = false;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  bool second_has_digit = false;
  std::uint8_t sgr_clear = 0;
  std::uint8_t sgr_set = 0;
  // The sequence began with a private marker ("<", "=", ">" or "?"): its byte, else 0.
  std::uint8_t marker = 0;
  // A byte other than a digit or ";" came after the start (":", a late marker, an
  // intermediate): the screen acts on no such sequence.
  bool foreign = false;

  // The parameter characters a sequence keeps after ESC "["; later ones are dropped while
  // the sequence goes on.
  static constexpr std::uint8_t kMaxParameters = ShortText::kMax - 2;
};

struct EmulatorState {
  EscapeState state = EscapeState::ground;
  CsiParameters parameters;
  // The parameter bytes of the sequence being read, as they came: parameters.length of them.
  std::array<char, CsiParameters::kMaxParameters> parameter_text{};
  // The local screen's saved position (ESC "[" "s").
  std::uint16_t saved_row = 1;
  std::uint16_t saved_col = 1;
};

extern EmulatorState emulator;  // defined and reset in door/kit_state.cpp

// A control sequence read to its final byte, as every consumer gets it.
struct AnsiSequence {
  // Its parameters as read; all 0 (length 0) for ESC "[" and one character.
  const CsiParameters& parameters;
  // Its parameter and intermediate bytes as they came, cut where the parameters are.
  std::string_view text;
  std::uint8_t final;
  // The whole sequence, ESC "[" text final, where it lies in the text being parsed, when it
  // lies there whole with every parameter kept; else empty. A consumer that sends the
  // sequence on as it came can take these bytes in place.
  std::string_view whole = {};

  bool has_parameters() const { return parameters.length != 0; }
  // A plain sequence: no private marker and no byte but digits and ";".
  bool plain() const { return parameters.marker == 0 && !parameters.foreign; }
  // The attribute a "m" with these parameters makes of attr.
  std::uint8_t coloured(std::uint8_t attr) const {
    return static_cast<std::uint8_t>((attr & ~parameters.sgr_clear) | parameters.sgr_set);
  }
};

// What a consumer is told, one call per action, never per character of a run. Each entry
// is set.
struct AnsiConsumer {
  // A run of characters to draw as they are: no control code or DEL among them.
  void (*glyphs)(std::string_view run);
  // A control code or DEL outside a sequence, ESC excepted.
  void (*control)(std::uint8_t ch);
  // ESC and the character after it, which opens no sequence; when that is ESC too, the
  // first one shows and the new one waits for its own next character.
  void (*escape)(std::uint8_t ch);
  void (*sequence)(const AnsiSequence& seq);
};

// The local screen, as a consumer.
extern const AnsiConsumer kLocalScreen;

// Reads text into actions, each reported to the consumers in their order. A sequence takes
// the same steps whether it lies whole in one text or is cut by the end of a text and
// continued by the next.
void ansi_parse(std::string_view text, std::span<const AnsiConsumer* const> consumers);
// The same with one consumer and then the local screen, which takes the steps of
// local_ansi_write, called straight rather than through a table entry.
void ansi_parse_then_local(std::string_view text, const AnsiConsumer& first);
// The parser with the local screen alone.
void local_ansi_put(std::uint8_t ch);
void local_ansi_write(std::string_view text);
// Reads a leading decimal count (16-bit, wrapping) off text; returns the rest and the count.
std::pair<ShortText, std::uint16_t> take_count(const ShortText& text);
