// The drop-file tables and the walk through a text drop file that the door's readers and
// the board check share.
#include "door/drop_formats.h"

#include "platform/ascii_text.h"

namespace {

using R = DropRead;
using S = DropSets;

// Reads a caller's details from a BBS drop file by following tables, so that one walk serves the
// five text formats. walk_drop_text goes down a table in line order, reads a field with read_field
// and hands the value to store_field, which does the writing into CallerInfo. PCBOARD.SYS and
// USERS are fixed binary records: store_record picks values by byte offset and ends in the same
// store_field. The order of a table matters, since some fields depend on what an earlier one
// stored.
constexpr DropReadError kCouldNotRead{"\xFE ERROR: Could not read from file: ", false};
constexpr DropReadError kReadingFrom{"\xFE ERROR reading from file: ", false};
constexpr DropReadError kReadingFromBang{"\xFE ERROR reading from file: ", true};

constexpr DropField kDoorSysFields[] = {
    {1, "COM port", R::kPortDigit, S::kComPort},  // COM0: a local call
    {2, "line speed", R::kNumberWhenPort, S::kBaudRate},
    {4, "node number", R::kNodeNumber, S::kNode},
    {10, "user name", R::kText, S::kUserName},
    {11, "city", R::kText, S::kCity},
    {12, "phone", R::kText, S::kPhone},
    {15, "security level", R::kNumber16, S::kSecurityLevel},
    {19, "minutes left", R::kNumber16, S::kMinutesLeft},
    {20, "graphics mode", R::kWord, S::kAnsi, {"GR"}},
};

// The first name must be stored before the last name, which is appended to whatever user_name
// holds by then.
constexpr DropField kDorinfoFields[] = {
    {4, "COM port", R::kPortDigit, S::kComPort},
    {5, "line speed", R::kNumber, S::kBaudRate},  // "9600 BAUD,N,8,1": the rest is skipped
    {7, "first name", R::kText, S::kUserName},
    {8, "last name", R::kText, S::kLastName},
    {9, "city", R::kText, S::kCity},
    {10, "graphics flag", R::kWord, S::kAnsi, {"1", "2"}},  // "2": what some boards write
    {11, "security level", R::kNumber16, S::kSecurityLevel},
    {12, "minutes left", R::kNumber16, S::kMinutesLeft},
};

constexpr DropField kCallinfoFields[] = {
    {1, "user name", R::kText, S::kUserName},
    {2, "speed code", R::kTextNumber, S::kBaudByCode},
    {3, "city", R::kText, S::kCity},
    {4, "security level", R::kNumber16, S::kSecurityLevel},
    {5, "minutes left", R::kNumber16, S::kMinutesLeft},
    {6, "graphics mode", R::kWord, S::kAnsi, {"COLOR"}},
    {17, "phone", R::kText, S::kPhone},
    {29, "COM port", R::kPortDigit, S::kComPort},
};

constexpr DropField kSfdoorsFields[] = {
    {2, "user name", R::kText, S::kUserName},
    {5, "line speed", R::kNumber, S::kBaudRate},
    {6, "COM port", R::kNumber16, S::kComPort},  // the port number itself
    {7, "minutes left", R::kNumber16, S::kMinutesLeft},
    {10, "graphics flag", R::kWord, S::kAnsi, {"TRUE"}},
    {11, "security level", R::kNumber16, S::kSecurityLevel},
};

// Two entries lean on earlier ones: the line speed needs the com_port that the comm type set, and
// the handle is used only if the real name before it was blank.
constexpr DropField kDoor32Fields[] = {
    {1, "comm type", R::kNumber, S::kCommType},  // 0 local, 1 serial, 2 telnet
    {2, "comm handle", R::kNumber, S::kCommHandle},
    {3, "line speed", R::kNumber, S::kCallerSpeed},
    // Lines 4 and 5: the BBS's name, the user's record number.
    {6, "real name", R::kText, S::kUserName},
    {7, "handle", R::kText, S::kAlias},
    {8, "security level", R::kNumber16, S::kSecurityLevel},
    {9, "minutes left", R::kNumber16, S::kMinutesLeft},
    // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx: all but ASCII take ANSI.
    {10, "emulation", R::kNumber, S::kEmulation},
    {11, "node number", R::kNodeNumber, S::kNode},
};

// Offsets count from 0. The size bounds the text reads only; kWord16 takes two bytes and the
// single-byte reads take one, whatever size says.
constexpr RecordField kPcboardRecord[] = {
    {11, 1, "graphics flag", RecordRead::kYes, S::kAnsi},
    // A local call writes a word such as "Local" here: it reads as 0.
    {18, 5, "speed", RecordRead::kTextNumber, S::kBaudRate},
    {23, 2, "user record", RecordRead::kWord16, S::kUserRecord},
    {84, 25, "user name", RecordRead::kText, S::kUserName},
    {109, 2, "minutes left", RecordRead::kWord16, S::kMinutesLeft},
    {125, 1, "COM port", RecordRead::kDigit, S::kComPort},
};

constexpr RecordField kUsersRecord[] = {
    {25, 24, "city", RecordRead::kText, S::kCity},
    {61, 13, "phone", RecordRead::kText, S::kPhone},
    {107, 1, "security level", RecordRead::kByte, S::kSecurityLevel},
};

// A 16-bit field keeps the low 16 bits of the number read.
std::int16_t low16(std::int32_t v) {
  // Going through unsigned types drops the high bits without a range check: 70000 becomes 4464,
  // and 40000 becomes -25536.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

// COM1, COM2: ... the line's fourth character as one decimal digit, 0 when there is none.
std::int16_t port_digit(const ShortText& line) {
  // "COM2:" gives 2. Only one character is looked at, so "COM10" gives 1; a line shorter than four
  // characters has no digit to index.
  if (line.size() < 4) return 0;
  char c = line[3];
  return (c >= '0' && c <= '9') ? static_cast<std::int16_t>(c - '0') : 0;
}

// A node number line: its leading digits after any blanks, 0 when it has none.
std::int16_t node_number(const ShortText& line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::int32_t n = 0;
  // The limit is tested before a digit is added, so n stops at four significant digits and fits 16
  // bits: "12345" gives 1234.
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000; ++i)
    n = n * 10 + (line[i] - '0');
  return static_cast<std::int16_t>(n);
}

// One field read as the format says; a failed read leaves the value empty and 0.
DropValue read_field(pc::TextFile& file, const DropField& field) {
  DropValue v;
  if (drop_read_is_number(field.read)) {
    pc::text_read_number(file, v.number);
  } else {
    v.text = pc::text_read_line(file);
  }
  if (pc::text_status(file) != 0) {
    v.failed = true;
    // Whatever the failed read left behind is dropped, so that a partial line or number does not
    // reach the caller's record.
    v.text = ShortText();
    v.number = 0;
    return v;
  }
  switch (field.read) {
    case R::kPortDigit:
      v.number = port_digit(v.text);
      break;
    case R::kNodeNumber:
      v.number = node_number(v.text);
      break;
    case R::kTextNumber:
      pc::text_to_number(v.text.view(), v.number);
      break;
    case R::kWord:
      // The second word is compared only when the table gives one. Without that test an empty line
      // would equal the unused, empty second word and turn ANSI on.
      v.number = v.text == field.words[0] || (!field.words[1].empty() && v.text == field.words[1]);
      break;
    default:
      break;
  }
  return v;
}

void store_field(DropSets sets, const DropValue& v, bool com1_named, CallerInfo& caller,
                 DropWalk& walk) {
  switch (sets) {
    case S::kCommHandle:
      walk.comm_handle = v.number;
      break;
    case S::kComPort:
      caller.com_port = low16(v.number);
      break;
    case S::kBaudRate:
      caller.baud_rate = v.number;
      break;
    case S::kBaudByCode: {
      static constexpr std::int32_t kSpeeds[] = {2400, 300, 1200, 9600, 19200, 0};  // 5: local
      // The range test keeps the code inside the array: code 3 gives 9600, while 6 or -1 leaves
      // baud_rate as it was.
      if (v.number >= 0 && v.number <= 5) caller.baud_rate = kSpeeds[v.number];
      break;
    }
    case S::kCommType: {
      walk.comm_type = v.number;
      // A BBS that hands its caller over on standard I/O writes type 0 and no handle.
      bool remote = v.number == 1 || v.number == 2 || (v.number == 0 && com1_named);
      caller.com_port = remote ? 1 : 0;  // the caller's line is COM1
      break;
    }
    case S::kCallerSpeed:
      // A caller on a line whose speed reads as 0 or less would count as a local caller
      // and get nothing: such a call runs at 38400.
      caller.baud_rate = caller.com_port != 0 ? (v.number > 0 ? v.number : 38400) : 0;
      break;
    case S::kUserName:
      caller.user_name = v.text;
      break;
    case S::kLastName:
      caller.user_name = caller.user_name + " " + v.text.view();
      break;
    case S::kAlias:
      // A name made only of blanks counts as missing here, though user_name itself is stored
      // untrimmed.
      if (trim_blanks(caller.user_name.view()).empty()) caller.user_name = v.text;
      break;
    case S::kCity:
      caller.city = v.text;
      break;
    case S::kPhone:
      caller.phone = v.text;
      break;
    case S::kSecurityLevel:
      caller.security_level = low16(v.number);
      break;
    case S::kMinutesLeft:
      caller.minutes_left = low16(v.number);
      break;
    case S::kAnsi:
      caller.ansi_enabled = v.number != 0;
      break;
    case S::kEmulation:
      caller.ansi_enabled = v.number >= 1 && v.number <= 4;
      break;
    case S::kNode:
      caller.node = low16(v.number);
      break;
    case S::kUserRecord:
      // The record number says where to look in USERS and is no part of the caller's record;
      // users_record_index fetches it straight from the PCBOARD.SYS bytes.
      break;
  }
}

}  // namespace

bool drop_read_is_number(DropRead read) {
  // kNumberWhenPort belongs here because read_field sees it only once the port is known to be
  // nonzero; the walk handles the other case itself.
  return read == R::kNumber || read == R::kNumber16 || read == R::kNumberWhenPort;
}

ShortText trim_blanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return ShortText(text);
}

const DropFormat kDoorSys{"GAP", "door.sys", "DOOR.SYS", kCouldNotRead, false, kDoorSysFields};
const DropFormat kDorinfoDef{"RBBS",       "dorinfo1.def", "DORINFO1.DEF",
                             kReadingFrom, true,           kDorinfoFields};
const DropFormat kCallinfoBbs{"WC",  "callinfo.bbs", "CALLINFO.BBS", kReadingFromBang,
                              false, kCallinfoFields};
const DropFormat kSfdoorsDat{"SF",  "sfdoors.dat", "SFDOORS.DAT", kReadingFromBang,
                             false, kSfdoorsFields};
const DropFormat kDoor32Sys{"DOOR32",         "door32.sys", "DOOR32.SYS",
                            kReadingFromBang, false,        kDoor32Fields};
// No line table: fields stays empty, so walk_drop_text would read nothing for this format. Its
// values come through kPcboardFields and kUsersFields.
const DropFormat kPcboardSys{"PCB", "pcboard.sys", "PCBOARD.SYS", kReadingFromBang};

const std::span<const RecordField> kPcboardFields = kPcboardRecord;
const std::span<const RecordField> kUsersFields = kUsersRecord;

// The result points to one of the constant formats above, so it stays valid and must not be freed.
const DropFormat* drop_format(std::string_view bbs_type) {
  for (const DropFormat* f :
       {&kDoorSys, &kPcboardSys, &kSfdoorsDat, &kDorinfoDef, &kCallinfoBbs, &kDoor32Sys})
    if (bbs_type == f->bbs_type) return f;
  return nullptr;
}

ShortText record_text(const std::uint8_t* record, const RecordField& field) {
  // The view spans the field's full size and does not stop at a zero byte; only blanks at the ends
  // are removed.
  return trim_blanks(
      std::string_view(reinterpret_cast<const char*>(record) + field.offset, field.size));
}

std::int32_t record_number(const std::uint8_t* record, const RecordField& field) {
  const std::uint8_t* at = record + field.offset;
  switch (field.read) {
    case RecordRead::kByte:
      return at[0];
    case RecordRead::kWord16:
      // Low byte first: 0x2C 0x01 gives 300. The cast to 16 bits brings back the sign, so 0xFF
      // 0xFF gives -1, not 65535.
      return static_cast<std::int16_t>(at[0] | at[1] << 8);
    case RecordRead::kTextNumber: {
      std::int32_t n = 0;
      pc::text_to_number(record_text(record, field).view(), n);
      return n;
    }
    case RecordRead::kDigit:
      // The character "2" is byte 50 and gives 2; a blank, byte 32, gives -16, which callers can
      // tell from a port number.
      return static_cast<std::int16_t>(at[0] - 48);
    case RecordRead::kYes:
      return at[0] == 'Y';
    case RecordRead::kText:
      break;
  }
  return 0;
}

const RecordField* record_field(std::span<const RecordField> fields, DropSets what) {
  for (const RecordField& f : fields)
    if (f.sets == what) return &f;
  return nullptr;
}

void store_record(const std::uint8_t* record, std::span<const RecordField> fields,
                  CallerInfo& caller) {
  // store_field needs a walk for the DOOR32.SYS fields. Neither record table has one, so nothing
  // is written to it.
  DropWalk unused;
  for (const RecordField& f : fields) {
    DropValue v;
    v.number = record_number(record, f);
    if (f.read == RecordRead::kText) v.text = record_text(record, f);
    store_field(f.sets, v, false, caller, unused);
  }
}

std::int16_t users_record_index(const std::uint8_t* pcboard) {
  // Dereferenced without a null test, which holds as long as kPcboardRecord keeps its kUserRecord
  // entry.
  std::int32_t n = record_number(pcboard, *record_field(kPcboardFields, S::kUserRecord));
  // Unsigned arithmetic makes the step below zero well defined: record 1 gives index 0, and record
  // 0 gives -1.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(n) - 1u);
}

DropWalk walk_drop_text(pc::TextFile& file, const DropFormat& format, bool com1_named,
                        CallerInfo& caller, DropWatch* watch) {
  DropWalk walk;
  int next = 1;  // the line the next read begins, as the table counts lines
  for (const DropField& field : format.fields) {
    for (; next < field.line && !walk.failed; ++next) {
      pc::text_read_line(file);
      if (pc::text_status(file) != 0) walk.failed = true;
    }
    next = field.line + 1;
    DropValue v;  // after a failed read: an empty text and 0
    if (walk.failed) {
      // nothing more is read
    } else if (field.read == R::kNumberWhenPort && caller.com_port == 0) {
      // The line must still be consumed, or the later fields would be read one line early. v stays
      // 0, which store_field then puts in baud_rate, the mark of a local call. The watch is not
      // told of this field.
      pc::text_read_line(file);  // no port, a local call: the line is passed over
      if (pc::text_status(file) != 0) walk.failed = true;
    } else {
      if (watch) watch->before(field);
      v = read_field(file, field);
      if (v.failed) walk.failed = true;
      if (watch) watch->after(field, v);
    }
    // Runs after a failure too, so the remaining fields are overwritten with what an empty value
    // means for them instead of keeping earlier contents.
    store_field(field.sets, v, com1_named, caller, walk);
  }
  return walk;
}

std::string drop_not_found_report(std::string_view dir, std::string_view shown) {
  // The blank after \xFE also ends the hex escape; with "ERROR" directly behind it, the E would be
  // taken as another hex digit.
  return "\xFE ERROR: " + std::string(dir) + std::string(shown) + " not found!";
}

std::string drop_open_report(std::string_view dir, std::string_view shown) {
  return "\xFE ERROR opening file:  " + std::string(dir) + std::string(shown) + "!";
}

std::string drop_read_report(const DropReadError& error, std::string_view dir,
                             std::string_view shown) {
  return error.prefix + std::string(dir) + std::string(shown) + (error.exclamation ? "!" : "");
}
