// The main of every test program: GoogleTest's own, with one rule on top. A test that
// cannot run here skips and says why and what to install; in CI (CI=true, as .ci/run
// sets it) the same test fails instead, so that a run missing a tool, a library or the
// rights a test needs cannot pass as green.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool in_ci() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string value = ci;
  return !value.empty() && value != "0" && value != "false" && value != "no";
}

// Turns a skipped test into a failed one. It runs before the printer's report of the
// test's end (GoogleTest calls the end of a test on its listeners newest first), so the
// test is reported as failed, never as skipped.
class SkipFailsInCi : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!info.result()->Skipped()) return;
    std::string why;
    for (int i = 0; i < info.result()->total_part_count(); ++i) {
      const ::testing::TestPartResult& part = info.result()->GetTestPartResult(i);
      if (part.skipped()) why += part.message();
    }
    ADD_FAILURE() << "a test may not skip in CI (CI=true): " << why;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (in_ci()) ::testing::UnitTest::GetInstance()->listeners().Append(new SkipFailsInCi);
  return RUN_ALL_TESTS();
}
