#!/usr/bin/env bash
# Installs the Debian packages Kelvaro needs, when any is missing (apt-get, through sudo
# when not root). The profile says for what:
#   deps.sh run    build and run the door (scripts/run-sample)
#   deps.sh test   also the test, benchmark and fuzzing tools (scripts/test; the default)
#   deps.sh ci     also what CI checks the Debian package with
set -euo pipefail
profile=${1:-test}
run=(cmake ninja-build g++ pkg-config libncurses-dev libasound2-dev lld)  # lld: the text order
test=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev tmux sox clang faketime man-db
      util-linux  # util-linux: setpriv and unshare for the read-only board tests
      socat systemd)  # socat and systemd-socket-activate for the BBS hook-up tests
ci=(dpkg-dev file lintian)
case $profile in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  ci) packages=("${run[@]}" "${test[@]}" "${ci[@]}") ;;
  *) echo "usage: $0 [run|test|ci]" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=""
install() {
  echo "Installing: $*"
  if [ -z "$updated" ]; then
    $sudo apt-get update -qq
    updated=yes
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then install "${missing[@]}"; fi

# The sanitizer and fuzzer runtime of the installed clang, whatever its version:
# libclang-rt-N-dev on current Debian and Ubuntu, part of libclang-common-N-dev on older
# releases.
if [ "$profile" != run ]; then
  resource=$(clang --print-resource-dir)
  if [ -z "$(find "$resource" -name 'libclang_rt.fuzzer*.a' -print -quit 2>/dev/null)" ]; then
    major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
    if [ -z "$updated" ]; then
      $sudo apt-get update -qq
      updated=yes
    fi
    if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
      install "libclang-rt-$major-dev"
    else
      install "libclang-common-$major-dev"
    fi
  fi
fi
