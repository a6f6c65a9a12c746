#include "viewer/shared_file.h"

#include "platform/pc.h"

bool share_installed() {
  return pc::share_installed();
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
  return status == pc::dos_error::kAccessDenied || status == pc::dos_error::kGeneralFailure;
}

}  // namespace

void shared_assign(TextFile& file, std::string_view name) {
  pc::text_assign(file, name);     // handle 0xFFFF, closed, empty buffer, the name cut to 255
  file.lone_lf_ends_line = false;  // display files: a lone LF belongs to the line
  file.open = shared_driver_open;
}

bool shared_open(TextFile& file, std::string_view name, std::uint16_t access,
                 std::uint16_t sharing) {
  if (!share_installed()) {
    pc::text_assign(file, name);
    file.lone_lf_ends_line = false;
    return pc::text_reset(file) == 0;
  }
  shared_assign(file, name);
  pc::file_open_mode = static_cast<std::uint8_t>((access | sharing) & 0xFF);
  for (int attempt = 1;; ++attempt) {
    file.mode = pc::TextMode::kReading;
    std::uint16_t status = file.open(file);
    if (status == 0) return true;
    file.mode = pc::TextMode::kClosed;
    if (!retried_open_error(status)) return false;
    pc::delay_ms(kShareRetryWaitMs);
    if (attempt == kShareRetries) return false;
  }
}

std::uint16_t lock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  if (!share_installed()) return 0;
  for (int attempt = 1;; ++attempt) {
    std::uint16_t status = pc::dos_lock(handle, offset, length);
    if (status == 0) return 0;
    pc::delay_ms(kShareRetryWaitMs);
    if (attempt == kShareRetries) return status;
  }
}

void unlock_region(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  if (!share_installed()) return;
  pc::dos_unlock(handle, offset, length);
}

std::uint16_t shared_lock(TextFile& file) {
  return lock_region(file.handle, 0, kWholeFileLength);
}

void shared_unlock(TextFile& file) {
  unlock_region(file.handle, 0, kWholeFileLength);
}

bool file_exists(std::string_view name) {
  ShortText pattern(name);
  return pc::dos_find_first(pattern.view()) == 0;
}
