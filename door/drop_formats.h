// The drop files of the six BBS types, each described once: its standard name, the texts
// of its reports, and a table of its fields (the line or byte offset, what the field is,
// how it is read, what it sets in the caller's record). The door's readers
// (door/drop_files.cpp) and the board check walk the same tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/caller_info.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

// The text without the blanks (0x20) at its start and end; other characters stay.
ShortText trim_blanks(std::string_view text);

// How a line of a text drop file is read.
enum class DropRead : std::uint8_t {
  kText,            // the whole line
  kNumber,          // a number field: signed 32 bits, from the next run of non-blanks
  kNumber16,        // a number field kept in its low 16 bits
  kPortDigit,       // a text: COM1, COM2: ... its fourth character as one digit, else 0
  kNodeNumber,      // a text: its leading digits after any blanks, else 0
  kTextNumber,      // a text converted to a number as a whole; not a number: 0
  kWord,            // a text compared exactly (letter case, blanks) with the field's words
  kNumberWhenPort,  // a number when the COM port read before it is not 0, else skipped as 0
};
// A number field: read from the next run of non-blanks, which may stand on a later line.
bool drop_read_is_number(DropRead read);

// What a field sets in the caller's record.
enum class DropSets : std::uint8_t {
  kComPort,        // com_port
  kBaudRate,       // baud_rate
  kBaudByCode,     // baud_rate by CALLINFO.BBS's speed codes; an unknown code leaves it
  kCallerSpeed,    // baud_rate of a remote call (38400 for 0 or less); 0 for a local one
  kCommType,       // com_port 1 for a serial or telnet call (1, 2), or a local one (0) on
                   // a line named with --com1=; 0 for any other
  kUserName,       // user_name
  kLastName,       // user_name := user_name, one blank, the line
  kAlias,          // user_name, when the name read before it is blank
  kCity,           // city
  kPhone,          // phone
  kSecurityLevel,  // security_level
  kMinutesLeft,    // minutes_left
  kAnsi,           // ansi_enabled: the line is one of the field's words / the byte is "Y"
  kEmulation,      // ansi_enabled: emulation 1 (ANSI) to 4; 0 is ASCII
  kNode,           // node
  kUserRecord,     // nothing: PCBOARD.SYS's record number of the caller in USERS, from 1
  kCommHandle,     // nothing: DOOR32.SYS's socket handle, kept by the walk
};

// One line of a text drop file. Lines between the fields are passed over.
struct DropField {
  int line;
  const char* what;  // as the board check names it
  DropRead read;
  DropSets sets;
  std::array<std::string_view, 2> words = {};  // kWord: the lines that turn ANSI on
};

// The read-error report of a drop file: its prefix differs by file, and some end in "!".
struct DropReadError {
  const char* prefix;
  bool exclamation;
};

// A drop file type: the configuration's BBS type, the file's standard (lower-case) name,
// the name its reports show, and its read-error report.
struct DropFormat {
  const char* bbs_type;
  const char* name;
  const char* shown;
  DropReadError read_error;
  // DORINFO1.DEF: when it is not there, the one DORINFOn.DEF there is (a node's file).
  bool numbered = false;
  std::span<const DropField> fields = {};  // a text drop file's lines, in order
};

extern const DropFormat kDoorSys;      // GAP
extern const DropFormat kDorinfoDef;   // RBBS
extern const DropFormat kCallinfoBbs;  // WC
extern const DropFormat kSfdoorsDat;   // SF
extern const DropFormat kDoor32Sys;    // DOOR32
extern const DropFormat kPcboardSys;   // PCB, with USERS

// The format of a BBS type (configuration line 1 after upcase_text, compared whole); null
// for a type the door does not know.
const DropFormat* drop_format(std::string_view bbs_type);

// A field of a binary record (PCBOARD.SYS, USERS), by its byte offset.
enum class RecordRead : std::uint8_t {
  kByte,        // unsigned 8 bits
  kWord16,      // signed 16 bits, little-endian
  kText,        // every byte a character, blanks trimmed at both ends
  kTextNumber,  // the blank-trimmed text converted as a whole; not a number: 0
  kDigit,       // the byte minus 48 ("1" is 1; a byte that is no digit is out of 1 to 4)
  kYes,         // 1 when the byte is "Y"
};

struct RecordField {
  std::size_t offset;
  std::size_t size;
  const char* what;
  RecordRead read;
  DropSets sets;
};

constexpr std::size_t kPcboardRecordSize = 128;  // PCBOARD.SYS's one record
constexpr std::size_t kUsersRecordSize = 400;    // a record of the user file USERS
extern const std::span<const RecordField> kPcboardFields;
extern const std::span<const RecordField> kUsersFields;

// A record field's value (a text's converted as kTextNumber reads it), and its text.
std::int32_t record_number(const std::uint8_t* record, const RecordField& field);
ShortText record_text(const std::uint8_t* record, const RecordField& field);
// The field of the table that sets what, or null.
const RecordField* record_field(std::span<const RecordField> fields, DropSets what);
// Stores the record's fields in caller.
void store_record(const std::uint8_t* record, std::span<const RecordField> fields,
                  CallerInfo& caller);
// PCBOARD.SYS's USERS record, counted from 0: its record number less one, in 16 bits.
std::int16_t users_record_index(const std::uint8_t* pcboard);

// What a field of a text drop file read as.
struct DropValue {
  ShortText text;           // a text field's line
  std::int32_t number = 0;  // a number field's whole value, a text's converted value
  bool failed = false;      // the read failed: the door ends with the read-error report
};

// What the board check sees of a walk through a text drop file: each field just before
// and just after it is read. Fields after a failed read are not read, and not shown.
class DropWatch {
 public:
  virtual void before(const DropField& field) = 0;
  virtual void after(const DropField& field, const DropValue& value) = 0;

 protected:
  ~DropWatch() = default;
};

struct DropWalk {
  bool failed = false;         // a read failed (the later fields read as empty and 0)
  std::int32_t comm_type = 0;  // DOOR32.SYS lines 1 and 2
  std::int32_t comm_handle = 0;
};

// Reads the fields of a text drop file, open and at its start, in the format's order and
// stores each in caller right after it is read. Once a read has failed, the later fields
// read as empty texts and 0. com1_named: COM1's line was named with --com1= (a DOOR32.SYS
// local call on it is a caller on that line).
DropWalk walk_drop_text(pc::TextFile& file, const DropFormat& format, bool com1_named,
                        CallerInfo& caller, DropWatch* watch = nullptr);

// The reports a drop file's reader ends the door with: dir is the drop directory in upper
// case, shown the file's name as its reports show it.
std::string drop_not_found_report(std::string_view dir, std::string_view shown);
std::string drop_open_report(std::string_view dir, std::string_view shown);
std::string drop_read_report(const DropReadError& error, std::string_view dir,
                             std::string_view shown);
