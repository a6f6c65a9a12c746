#include "platform/posix/machine/start_pages.h"

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace pc {
namespace {

struct PageRange {
  std::uintptr_t lo = 0;
  std::uintptr_t hi = 0;
};

// The read-only segments of the loaded objects.
struct Segments {
  std::uintptr_t vdso = 0;
  std::uintptr_t page = 4096;
  PageRange range[64];
  int count = 0;
};

bool holds(const dl_phdr_info& info, std::uintptr_t address) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info.dlpi_phdr[i];
    const std::uintptr_t start = info.dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && start <= address && address - start < ph.p_memsz) return true;
  }
  return false;
}

int collect_object(dl_phdr_info* info, std::size_t, void* data) {
  Segments& segments = *static_cast<Segments*>(data);
  if (segments.vdso != 0 && holds(*info, segments.vdso)) return 0;
  const std::uintptr_t mask = ~(segments.page - 1);
  for (int i = 0; i < info->dlpi_phnum && segments.count < 64; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
    // Whole pages of the segment's file bytes only: a page it shares with a neighbouring
    // segment may hold that one's written data.
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    const PageRange range{(start + segments.page - 1) & mask, (start + ph.p_filesz) & mask};
    if (range.hi > range.lo) segments.range[segments.count++] = range;
  }
  return 0;
}

// The pages that may go, found before any is given back (finding them runs in the C
// library, whose code is among them).
struct Runs {
  static constexpr int kRoom = 256;
  PageRange range[kRoom];
  int count = 0;
};

// A page map entry: present (bit 63), swapped (bit 62), a page of a file or shared
// (bit 61). A page may go when it is absent, or present as the file's own page; a
// present or swapped page of this process's own is a copy that differs from the file.
bool file_page_or_absent(std::uint64_t entry) {
  const bool present = entry >> 63 & 1;
  const bool swapped = entry >> 62 & 1;
  const bool file = entry >> 61 & 1;
  return present ? file : !swapped;
}

// The pages of a range that may go, as runs added to out (as far as its room goes): a page
// of the process's own ends a run, and the next begins after it; where the map cannot be
// read the range ends.
void collect_runs(const PageRange& range, std::uintptr_t page, int pagemap, Runs& out) {
  std::uint64_t entries[512];
  std::uintptr_t run = range.lo;  // the start of the pages that may go, not yet in out
  auto end_run = [&](std::uintptr_t at) {
    if (at > run && out.count < Runs::kRoom) out.range[out.count++] = {run, at};
  };
  for (std::uintptr_t at = range.lo; at < range.hi;) {
    const std::uintptr_t pages = std::min<std::uintptr_t>((range.hi - at) / page, 512);
    const ssize_t got = pread(pagemap, entries, pages * sizeof entries[0],
                              static_cast<off_t>(at / page * sizeof entries[0]));
    if (got != static_cast<ssize_t>(pages * sizeof entries[0])) return end_run(at);
    for (std::uintptr_t i = 0; i < pages; ++i, at += page) {
      if (file_page_or_absent(entries[i])) continue;
      end_run(at);
      run = at + page;
    }
  }
  end_run(range.hi);
}

}  // namespace

void release_start_pages() {
  Segments segments;
  segments.vdso = getauxval(AT_SYSINFO_EHDR);
  segments.page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  dl_iterate_phdr(collect_object, &segments);
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (pagemap < 0) return;
  Runs runs;
  for (int i = 0; i < segments.count; ++i)
    collect_runs(segments.range[i], segments.page, pagemap, runs);
  close(pagemap);
  for (int i = 0; i < runs.count; ++i)
    madvise(reinterpret_cast<void*>(runs.range[i].lo), runs.range[i].hi - runs.range[i].lo,
            MADV_DONTNEED);
}

}  // namespace pc
