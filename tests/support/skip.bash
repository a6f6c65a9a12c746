# Skipping for the script tests (tests/e2e/*.sh), sourced by them. A test that cannot run
# here ends with status 77, which CTest reports as skipped, after saying why and what to
# install; in CI (CI=true, as .ci/run sets it) it fails instead, so a run missing a tool
# cannot pass as green.

# skip_test REASON...: ends the test as skipped (or, in CI, as failed).
skip_test() {
  case ${CI:-} in
    "" | 0 | false | no) ;;
    *)
      echo "FAIL: $* (a test may not skip in CI)"
      exit 1
      ;;
  esac
  echo "SKIP: $*"
  exit 77
}

# need_tool COMMAND PACKAGE: skips the test unless COMMAND is installed.
need_tool() {
  command -v "$1" >/dev/null 2>&1 ||
    skip_test "$1 is not installed (install the Debian package $2, or run scripts/deps.sh test)"
}
