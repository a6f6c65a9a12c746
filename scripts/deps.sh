#!/usr/bin/env bash
# Installs the Debian packages Kelvaro builds and tests with, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libasound2-dev libvterm-dev tmux sox clang libclang-rt-14-dev
          faketime util-linux)  # util-linux: setpriv and unshare for the read-only board tests
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
