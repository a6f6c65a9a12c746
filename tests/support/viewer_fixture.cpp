/*
 * Prepares each viewer test and lets it stage an event on the fake machine's clock. The event is a
 * DosEvent shared by the test, which reads it, and the DOS fault hook, which changes it at DOS
 * calls.
 */
#include "tests/support/viewer_fixture.h"

#include <cerrno>

#include "door/caller_info.h"
#include "platform/pc.h"

void ViewerTest::SetUp() {
  DoorTest::SetUp();
  work_dir = std::make_unique<TempWorkDir>("viewer");
  door_window();
  kit.door_start_time = pc::time_of_day();  // the caller's time starts now
}

void ViewerTest::TearDown() {
  work_dir.reset();
  DoorTest::TearDown();
}

std::shared_ptr<const ViewerTest::DosEvent> ViewerTest::dos_event(pc::DosCall from,
                                                                  std::uint64_t length_ms,
                                                                  bool outage,
                                                                  std::function<void()> begin,
                                                                  std::function<void()> end) {
  auto event = std::make_shared<DosEvent>();
  pc::set_dos_fault_hook([this, event, from, length_ms, outage, begin = std::move(begin),
                          end = std::move(end)](pc::DosCall call, std::uint16_t) {
    if (!event->started && call == from) {
      event->started = true;
      // Both fields are set before begin runs, so a DOS call made by begin would find the event
      // already started.
      event->ends_at = machine->now_ms() + length_ms;
      if (begin) begin();
    }
    if (!event->started) return 0;
    // The end is exclusive: with a start at 1000 and a length of 500, the call at 1500 already
    // succeeds.
    if (machine->now_ms() >= event->ends_at) {
      if (end) end();
      return 0;
    }
    return outage ? ENOTCONN : 0;
  });
  return event;
}
