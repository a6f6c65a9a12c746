// The start's pages given back: this test program maps a table of its own read-only
// data, gives the pages back, and reads the table, its written data and its code again.
#include "platform/posix/machine/start_pages.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWords = 256 * 1024 / sizeof(std::uint64_t);  // 256 KiB

// Read-only data of the program's file, none of it zero.
struct Table {
  std::uint64_t word[kWords];
  constexpr Table() : word{} {
    for (std::size_t i = 0; i < kWords; ++i) word[i] = 0x9E3779B97F4A7C15ull * (i + 1) | 1;
  }
};
constexpr Table kTable;

// Data written at run time, in a writable segment and on the heap.
int written_global = 0;

struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const = 0;
};
struct Square : Shape {
  int sides() const override { return 4; }
};

std::uint64_t table_sum() {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kWords; ++i)
    sum += static_cast<const volatile std::uint64_t&>(kTable.word[i]);
  return sum;
}

// The page map entries of this process for the pages from first (page aligned) on.
std::vector<std::uint64_t> page_entries(std::uintptr_t first, std::size_t pages) {
  std::vector<std::uint64_t> entries(pages);
  const long page = sysconf(_SC_PAGESIZE);
  const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  const ssize_t want = static_cast<ssize_t>(pages * sizeof(std::uint64_t));
  const ssize_t got = pread(fd, entries.data(), static_cast<std::size_t>(want),
                            static_cast<off_t>(first / page * sizeof(std::uint64_t)));
  close(fd);
  if (got != want) return {};
  return entries;
}

bool present(std::uint64_t entry) {
  return entry >> 63 & 1;
}
bool file_page(std::uint64_t entry) {
  return entry >> 61 & 1;
}

TEST(StartPages, ReadOnlyPagesGoAndComeBackFromTheFileWhileOwnCopiesAndDataStay) {
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // The table's middle, away from its first and last 64 KiB: no other data shares the
  // windows of pages that a fault maps together there.
  const std::uintptr_t table = reinterpret_cast<std::uintptr_t>(&kTable);
  const std::uintptr_t first = (table + 64 * 1024 + 64 * 1024 - 1) & ~std::uintptr_t{64 * 1024 - 1};
  const std::uintptr_t last = (table + sizeof kTable - 64 * 1024) & ~std::uintptr_t{64 * 1024 - 1};
  ASSERT_LT(first, last);
  const std::size_t pages = (last - first) / page;

  const std::uint64_t sum = table_sum();
  std::vector<std::uint64_t> before = page_entries(first, pages);
  ASSERT_EQ(before.size(), pages) << "no /proc/self/pagemap here";
  for (std::uint64_t entry : before) ASSERT_TRUE(present(entry) && file_page(entry));

  // A page of the table this process holds its own copy of, as a debugger's breakpoint
  // or code relocated in place would make one.
  const std::uintptr_t copied = first + 3 * page;
  auto* word = reinterpret_cast<std::uint64_t*>(copied);
  const std::uint64_t original = *word;
  ASSERT_EQ(mprotect(reinterpret_cast<void*>(copied), page, PROT_READ | PROT_WRITE), 0);
  *word = 12345;
  ASSERT_EQ(mprotect(reinterpret_cast<void*>(copied), page, PROT_READ), 0);

  written_global = 42;
  auto heap_text = std::make_unique<std::string>(200, 'x');
  std::unique_ptr<Shape> shape = std::make_unique<Square>();

  pc::release_start_pages();

  // The pages are gone, but for a few that the kernel may have mapped again at once: a
  // fault maps the cached pages around it, and this program's own run after the release
  // (its code, the C library's) faults. The copy stays, as this process's own page.
  const std::vector<std::uint64_t> after = page_entries(first, pages);
  ASSERT_EQ(after.size(), pages);
  std::size_t still_mapped = 0;
  for (std::size_t i = 0; i < pages; ++i) {
    if (first + i * page == copied) {
      EXPECT_TRUE(present(after[i]) && !file_page(after[i])) << "the copy went";
    } else {
      still_mapped += present(after[i]);
    }
  }
  EXPECT_LE(still_mapped, pages / 4) << "of " << pages << " pages given back";

  // Everything reads as before: the table from the file again, the copy as written.
  EXPECT_EQ(*word, 12345u);
  EXPECT_EQ(table_sum(), sum - original + 12345u);
  EXPECT_EQ(written_global, 42);
  EXPECT_EQ(*heap_text, std::string(200, 'x'));
  EXPECT_EQ(shape->sides(), 4);
  char text[32];
  std::snprintf(text, sizeof text, "%d sides", shape->sides());
  EXPECT_STREQ(text, "4 sides");
  EXPECT_THROW(throw std::runtime_error("the unwinder reads its tables again"), std::runtime_error);

  // A second time is as safe.
  pc::release_start_pages();
  EXPECT_EQ(*word, 12345u);
  EXPECT_EQ(table_sum(), sum - original + 12345u);
}

}  // namespace
