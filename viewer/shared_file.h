// Share-aware reading of text files. Display files may be read by the door on several
// nodes at once: with the file-sharing service present they are opened with an explicit
// access and sharing mode through a driver of this file's own, retried while another node
// holds them, and locked as a whole while they are loaded. Without the service the
// ordinary open is used and locking is skipped. Also here: the existence test that comes
// before a list file is opened.
//
// The TextFile record, the ordinary driver and the line rules live in platform/text_file.h;
// file_open_mode in platform/dos_files.h.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

using pc::TextFile;

// Attempts of the open and lock retries, one second apart.
constexpr int kShareRetries = 60;
constexpr std::uint32_t kShareRetryWaitMs = 1000;
// The whole-file region: from offset 0, a length that covers any file the door handles.
constexpr std::uint32_t kWholeFileLength = 999999999;

// The file-sharing service's installation check, asked afresh on every call.
bool share_installed();

// Prepares file for the shared driver: handle 0xFFFF, closed, empty buffer, the name cut
// to 255 characters (host paths); display-file line rules; only the driver's open is set.
void shared_assign(TextFile& file, std::string_view name);

// Opens file for reading. With the sharing service: file_open_mode := access | sharing
// (for the rest of the run), then up to 60 attempts while the file is denied (5) or a
// general failure (162) is reported, a one-second wait after each. Without it: one
// ordinary read-only open. True when the file is open.
bool shared_open(TextFile& file, std::string_view name, std::uint16_t access,
                 std::uint16_t sharing);

// Region locks, retried: up to 60 attempts a second apart, every error retried. 0 when
// the lock is held (or there is no sharing service), else the last attempt's DOS code.
std::uint16_t lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// One unlock call; its result is ignored. Nothing without the sharing service.
void unlock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

std::uint16_t shared_lock(TextFile& file);  // the whole file
void shared_unlock(TextFile& file);

// True when an ordinary file (not a directory, hidden file or volume label) matches name;
// "?" and "*" match as DOS wildcards.
bool file_exists(std::string_view name);
