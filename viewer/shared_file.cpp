#include "viewer/shared_file.h"

#include <random>

#include "platform/pc.h"

bool share_installed() {
  return pc::share_installed();
}

std::uint32_t share_retry_wait_ms() {
  // Each door draws its own sequence, so that doors on several hosts do not wait alike.
  static std::minstd_rand draw{std::random_device{}()};
  std::uniform_int_distribution<std::uint32_t> part(0, 2 * kShareRetryJitterMs);
  return kShareRetryWaitMs - kShareRetryJitterMs + part(draw);
}

bool missing_name(std::uint16_t status) {
  return status == pc::dos_error::kFileNotFound || status == pc::dos_error::kPathNotFound;
}

bool transient_failure(std::uint16_t status) {
  return status == pc::dos_error::kGeneralFailure || status == pc::dos_error::kReadFault;
}

bool file_gone_or_unreachable(std::uint16_t status) {
  return missing_name(status) || transient_failure(status);
}

std::uint16_t retry_file_access(const std::function<std::uint16_t()>& attempt) {
  int missing = 0;
  int transient = 0;
  for (;;) {
    std::uint16_t status = attempt();
    if (status == 0) return 0;
    if (missing_name(status) && missing < kMissingRetries) {
      ++missing;
      pc::delay_ms(kMissingRetryWaitMs);
    } else if (transient_failure(status) && ++transient < kShareRetries) {
      pc::delay_ms(share_retry_wait_ms());
    } else {
      return status;
    }
  }
}

std::uint16_t shared_presence(std::string_view name, std::uint8_t mode) {
  return retry_file_access([&]() -> std::uint16_t {
    if (name.empty()) return pc::dos_error::kFileNotFound;
    std::uint16_t handle = 0;
    std::uint16_t status = pc::dos_open(name, mode, handle);
    if (status == 0) pc::dos_close(handle);
    return status;
  });
}

bool list_file_exists(std::string_view name) {
  ShortText pattern(name);
  return retry_file_access([&] { return pc::dos_find_first(pattern.view()); }) == 0;
}

namespace {

// The shared driver. Every operation returns 0 or a DOS error code. Its fill and close are
// the ordinary driver's (one DOS read of a block; DOS close, buffer emptied); its open uses
// the process-wide open mode, which shared_open sets just before.

std::uint16_t shared_flush(TextFile&) {
  return 0;
}

std::uint16_t shared_driver_open(TextFile& file) {
  std::uint16_t handle = 0xFFFF;
  std::uint16_t status = pc::dos_open(file.name, pc::file_open_mode, handle);
  if (status != 0) return status;
  file.handle = handle;
  file.close = pc::text_close_handle;
  file.fill = pc::text_fill_from_handle;
  file.flush = shared_flush;
  file.buffer_pos = 0;
  file.buffer_end = 0;
  return 0;
}

bool retried_open_error(std::uint16_t status) {
  return status == pc::dos_error::kAccessDenied || transient_failure(status);
}

// One open of the file's name, a missing name looked for again a few times first. The
// file is reading after a success and closed after a failure.
std::uint16_t open_by_name(TextFile& file) {
  for (int missing = 0;; ++missing) {
    file.mode = pc::TextMode::kReading;
    file.ctrl_z_seen = false;
    std::uint16_t status = file.open(file);
    if (status == 0) return 0;
    file.mode = pc::TextMode::kClosed;
    if (!missing_name(status) || missing == kMissingRetries) return status;
    pc::delay_ms(kMissingRetryWaitMs);
  }
}

// Gives up the file's handle (a replaced or stale file: its close may fail, and nothing
// waits for that) and opens its name afresh.
std::uint16_t reopen(TextFile& file) {
  if (file.mode == pc::TextMode::kReading) {
    pc::text_close(file);
    pc::text_status(file);
  }
  file.handle = 0xFFFF;
  return open_by_name(file);
}

// The lock is held on a file that is still the name's; its reads start from the server.
bool locked_file_is_current(TextFile& file) {
  return pc::dos_handle_is_named(file.handle, file.name) && pc::dos_read_afresh(file.handle) == 0;
}

// One attempt at the whole-file lock. A lock refused while the handle is still the name's
// (a writer holds the file) is that attempt's answer. Otherwise the handle's file is no
// longer the one the name stands for, or the handle is stale: a lock granted on it is
// given back, the name is opened afresh, and the new handle is locked at once.
std::uint16_t lock_whole_file_once(TextFile& file) {
  std::uint16_t status = pc::dos_lock(file.handle, 0, kWholeFileLength);
  if (status == 0 && locked_file_is_current(file)) return 0;
  if (status == pc::dos_error::kLockViolation && pc::dos_handle_is_named(file.handle, file.name))
    return status;
  if (status == 0) pc::dos_unlock(file.handle, 0, kWholeFileLength);
  std::uint16_t reopened = reopen(file);
  if (reopened != 0) return reopened;
  status = pc::dos_lock(file.handle, 0, kWholeFileLength);
  if (status != 0) return status;
  // Replaced again meanwhile, the file this handle holds is still whole: it is read.
  return pc::dos_read_afresh(file.handle);
}

}  // namespace

void shared_assign(TextFile& file, std::string_view name) {
  pc::text_assign(file, name);     // handle 0xFFFF, closed, empty buffer, the name cut to 255
  file.lone_lf_ends_line = false;  // display files: a lone LF belongs to the line
  file.open = shared_driver_open;
}

bool shared_open(TextFile& file, std::string_view name, std::uint16_t access, std::uint16_t sharing,
                 std::uint16_t* last_status) {
  std::uint16_t ignored = 0;
  std::uint16_t& status = last_status ? *last_status : ignored;
  if (!share_installed()) {
    pc::text_assign(file, name);
    file.lone_lf_ends_line = false;
    status = pc::text_reset(file);
    return status == 0;
  }
  shared_assign(file, name);
  pc::file_open_mode = static_cast<std::uint8_t>((access | sharing) & 0xFF);
  for (int attempt = 1;; ++attempt) {
    status = open_by_name(file);
    if (status == 0) return true;
    if (!retried_open_error(status)) return false;
    pc::delay_ms(share_retry_wait_ms());
    if (attempt == kShareRetries) return false;
  }
}

std::uint16_t lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  if (!share_installed()) return 0;
  for (int attempt = 1;; ++attempt) {
    std::uint16_t status = pc::dos_lock(handle, offset, length);
    if (status == 0) return 0;
    pc::delay_ms(share_retry_wait_ms());
    if (attempt == kShareRetries) return status;
  }
}

void unlock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  if (!share_installed()) return;
  pc::dos_unlock(handle, offset, length);
}

std::uint16_t shared_lock(TextFile& file) {
  if (!share_installed()) return 0;
  for (int attempt = 1;; ++attempt) {
    std::uint16_t status = lock_whole_file_once(file);
    if (status == 0) return 0;
    pc::delay_ms(share_retry_wait_ms());
    if (attempt == kShareRetries) return status;
  }
}

std::uint16_t shared_load(TextFile& file, const std::function<std::uint16_t(TextFile&)>& load) {
  std::uint16_t status = 0;
  for (int attempt = 1;; ++attempt) {
    if (status == 0) {
      status = load(file);
      if (status == 0) return 0;
      // A read refused on a file that is still the name's, for a reason that does not
      // pass, is the answer.
      if (!transient_failure(status) && pc::dos_handle_is_named(file.handle, file.name))
        return status;
    }
    if (attempt == kShareRetries) return status;
    if (attempt > 1) pc::delay_ms(share_retry_wait_ms());
    if (status != pc::dos_error::kLockViolation) {  // a writer's lock: the handle is good
      unlock_region(file.handle, 0, kWholeFileLength);
      status = reopen(file);
      if (status != 0) continue;
    }
    status = share_installed() ? lock_whole_file_once(file) : 0;
  }
}

void shared_unlock(TextFile& file) {
  unlock_region(file.handle, 0, kWholeFileLength);
}

bool file_exists(std::string_view name) {
  ShortText pattern(name);
  return pc::dos_find_first(pattern.view()) == 0;
}
