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
#include <functional>

#include "platform/dos_files.h"
#include "platform/short_text.h"
#include "platform/text_file.h"

using pc::TextFile;

// Attempts of the open and lock retries, about a second apart: each wait is a second
// give or take a random part of up to kShareRetryJitterMs, so that a writer that replaces
// a file at a fixed period cannot keep meeting the door's attempts at the same moment.
constexpr int kShareRetries = 60;
constexpr std::uint32_t kShareRetryWaitMs = 1000;
constexpr std::uint32_t kShareRetryJitterMs = 250;
// A name that is missing is looked for again this many times, this far apart, before it
// counts as missing: a file being replaced by rename on a network file system can be
// missing for a moment. A GlusterFS client keeps a replaced name's old entry for up to a
// second by default (its open answers ESTALE meanwhile), so the looking spans a second
// and a half.
constexpr int kMissingRetries = 15;
constexpr std::uint32_t kMissingRetryWaitMs = 100;
// The whole-file region: from offset 0, a length that covers any file the door handles.
constexpr std::uint32_t kWholeFileLength = 999999999;

// The file-sharing service's installation check, asked afresh on every call.
bool share_installed();

// The length of one share-retry wait: kShareRetryWaitMs - kShareRetryJitterMs up to
// kShareRetryWaitMs + kShareRetryJitterMs, drawn afresh at each call.
std::uint32_t share_retry_wait_ms();

// A name that is not there (file or path not found).
bool missing_name(std::uint16_t status);
// A failure that trying again may mend: a general failure (a stale handle of a file that
// was replaced on a server, a server out of reach) or a read fault.
bool transient_failure(std::uint16_t status);
// Either: a file that is gone or cannot be reached, as opposed to one that is held.
bool file_gone_or_unreachable(std::uint16_t status);

// Runs attempt (0 or a DOS code) until it succeeds or fails for good: a missing name is
// tried again kMissingRetries times, kMissingRetryWaitMs apart; a transient failure up to
// kShareRetries attempts with the share-retry wait between them; anything else is given
// up at once. 0 or the last attempt's code.
std::uint16_t retry_file_access(const std::function<std::uint16_t()>& attempt);

// The presence test of a display file, retried as retry_file_access does: the file opens
// with mode (and is closed again). 0 when it is there, else the last attempt's code.
std::uint16_t shared_presence(std::string_view name, std::uint8_t mode);
// file_exists for a list file, retried as retry_file_access does.
bool list_file_exists(std::string_view name);

// Prepares file for the shared driver: handle 0xFFFF, closed, empty buffer, the name cut
// to 255 characters (host paths); display-file line rules; only the driver's open is set.
void shared_assign(TextFile& file, std::string_view name);

// Opens file for reading. With the sharing service: file_open_mode := access | sharing
// (for the rest of the run), then up to 60 attempts while the file is denied (5) or a
// transient failure is reported, a share-retry wait after each; a missing name is looked
// for again as kMissingRetries says. Without it: one ordinary read-only open. True when
// the file is open; last_status, when given, gets the last attempt's code.
bool shared_open(TextFile& file, std::string_view name, std::uint16_t access, std::uint16_t sharing,
                 std::uint16_t* last_status = nullptr);

// Region locks, retried: up to 60 attempts about a second apart, every error retried. 0
// when the lock is held (or there is no sharing service), else the last attempt's code.
std::uint16_t lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);
// One unlock call; its result is ignored. Nothing without the sharing service.
void unlock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

// The whole file, retried as lock_region is. A handle whose file is no longer the name's
// (replaced by rename, or stale on a server) is never locked again: the name is opened
// afresh and the new handle locked. Once the lock is held, the reads that follow see the
// file as the last writer left it (dos_read_afresh).
std::uint16_t shared_lock(TextFile& file);
void shared_unlock(TextFile& file);

// Loads a file that shared_open opened and shared_lock locked: load reads it from the top
// and returns its first I/O error. When a read fails, the handle is given up: the name is
// opened and locked afresh and the file loaded again from the top, at once the first
// time and then after share-retry waits, up to kShareRetries attempts in all. A failure
// that is neither transient nor on a replaced file is not retried. 0 or the last code;
// the file may be closed after a failure.
std::uint16_t shared_load(TextFile& file, const std::function<std::uint16_t(TextFile&)>& load);

// True when an ordinary file (not a directory, hidden file or volume label) matches name;
// "?" and "*" match as DOS wildcards.
bool file_exists(std::string_view name);
