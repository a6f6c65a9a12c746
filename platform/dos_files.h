// DOS file services on the host: handles, open modes, region locks and find-first, with
// DOS names (backslashes, letter case ignored, drive prefixes through --drive mappings)
// and DOS error codes. Every call returns 0 or a DOS error code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/short_text.h"

namespace pc {

namespace dos_error {
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kInvalidAccess = 12;
constexpr std::uint16_t kLockViolation = 33;
constexpr std::uint16_t kReadFault = 30;
constexpr std::uint16_t kWriteFault = 29;
constexpr std::uint16_t kGeneralFailure = 162;  // critical error 12, reported as 150 + 12
constexpr std::uint16_t kDiskReadError = 100;   // runtime: read past the end of a record file
}  // namespace dos_error

// The DOS error code for a host errno (the one table of the mapping).
std::uint16_t dos_error_from_errno(int err);

// The process-wide open mode of record files and the shared text driver: bits 0-2 access
// (0 read, 1 write, 2 read and write), bits 4-6 sharing. Initially 2.
extern std::uint8_t file_open_mode;

// The services back to their start: every handle closed, no drive mapping, no listing
// kept, no hook, the open mode 2. Part of reset_pc.
void reset_dos_files();

// The host path a DOS name stands for: backslashes as slashes, each component that does
// not exist as written matched without regard to case, "X:" through the drive mappings.
// Returns false when a drive prefix has no mapping.
bool resolve_dos_name(std::string_view name, std::string& host_path);
void set_drive_mapping(char drive, const std::string& host_dir);  // --drive=C:/srv/bbs
// A DOS name as the sysop finds it on the host: the absolute host path it stands for,
// or why it stands for none (a drive without a mapping).
std::string host_form(std::string_view name);
void clear_drive_mappings();
// While on, the letter-case matching reads each directory once and keeps its names (a
// board check, over a board that does not change meanwhile); the door itself never
// keeps them. Turning it on or off forgets what was kept.
void keep_directory_listings(bool keep);

// Handles (INT 21h 3Dh, 3Fh, 3Eh, 42h, 5Ch, 4Eh).
std::uint16_t dos_open(std::string_view name, std::uint8_t mode, std::uint16_t& handle);
std::uint16_t dos_read(std::uint16_t handle, void* buffer, std::uint32_t count, std::uint32_t& got);
std::uint16_t dos_seek(std::uint16_t handle, std::uint32_t offset);
std::uint16_t dos_file_size(std::uint16_t handle, std::uint32_t& size);
std::uint16_t dos_close(std::uint16_t handle);
std::uint16_t dos_lock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
std::uint16_t dos_unlock(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// Called with the name at every dos_open, just before the file is opened; unset in the
// door. Tests change the disk through it between two opens of one file (a file that
// vanishes after its presence test). nullptr removes it.
void set_dos_open_hook(std::function<void(std::string_view name)> hook);

// The host calls that a test can make fail. The hook is asked at each such call with the
// DOS handle (0 for a call by name); an errno it returns is that call's failure, as if the
// host had reported it (a stale handle of a file replaced on a server, a server out of
// reach). Unset in the door. nullptr removes it.
enum class DosCall : std::uint8_t { kOpen, kRead, kLock, kStat, kFind };
void set_dos_fault_hook(std::function<int(DosCall call, std::uint16_t handle)> hook);

// Whether name still names the file that handle holds open (the same device and inode).
// False when either cannot be looked at (a stale handle, a server out of reach) and when
// the name now stands for another file (the old one replaced by rename).
bool dos_handle_is_named(std::uint16_t handle, std::string_view name);

// Makes the next reads of handle see the file as its file system holds it now. A client
// of a network file system may keep a file's size and pages from before a lock was
// granted (a FUSE mount keeps attributes for a second by default): on such a mount the
// size is asked of the server afresh and the pages kept of the file are dropped. On a
// local file system nothing is kept apart from the file, and nothing is done. 0 or the
// DOS code of the failure (a stale handle).
std::uint16_t dos_read_afresh(std::uint16_t handle);

// Find first with search attributes 0: regular files only, DOS wildcards * and ?.
std::uint16_t dos_find_first(std::string_view pattern);
// Find first and find next: the names (without their directory) of every regular file
// that matches, in the directory's order; 0, 2 when nothing matches, 3 for a missing
// directory.
std::uint16_t dos_find_names(std::string_view pattern, std::vector<std::string>& names);

// Get attributes (INT 21h 4300h): the attribute byte of a file or directory.
namespace dos_attribute {
constexpr std::uint8_t kReadOnly = 0x01;
constexpr std::uint8_t kDirectory = 0x10;
}  // namespace dos_attribute
std::uint16_t dos_get_attributes(std::string_view name, std::uint8_t& attributes);
// What a DOS name stands for on the host, for reports about a name that is no file: a
// regular file, a directory, a FIFO (named pipe), a device, something else, or nothing.
enum class HostKind : std::uint8_t { kNone, kFile, kDirectory, kFifo, kDevice, kOther };
HostKind host_kind(std::string_view name);

// The file-sharing service (INT 2Fh AX=1000h): POSIX record locks are always there.
bool share_installed();

// Current directory services for the sysop's shell (INT 21h 19h, 0Eh, 47h, 3Bh).
std::string current_directory();
bool change_directory(const std::string& host_dir);

}  // namespace pc
