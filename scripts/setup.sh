#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Fraymeter
# need. Safe to run again: only missing packages are installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 git
  qtbase5-dev qtbase5-dev-tools libqt5network5
  libqcustomplot-dev
  # Qt's SVG image plugin, as many users have it: the release-notes tests
  # check that such a decoder is never used.
  libqt5svg5
  libgtest-dev googletest
  clang-format clang-tidy
  libssl3
  tzdata locales
  xvfb xauth fonts-dejavu-core
)

# How to run a command as root: directly, through sudo, or not at all.
root_cmd=()
can_root=true
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    root_cmd=(sudo)
  else
    can_root=false
  fi
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if ! $can_root; then
    echo "setup.sh: these packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and this user is neither root nor has sudo." >&2
    echo "Run this script once as root (su -c 'bash scripts/setup.sh'), or have an" >&2
    echo "administrator run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${root_cmd[@]}" apt-get update -qq
  "${root_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Number-parsing tests run once under a locale with a decimal comma; without
# it they skip that case.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if ! $can_root; then
    echo "setup.sh: no de_DE.UTF-8 locale, and no root to make one: the decimal-comma" >&2
    echo "cases of the tests will be skipped." >&2
  elif [ -f /etc/locale.gen ]; then
    "${root_cmd[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${root_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${root_cmd[@]}" locale-gen >/dev/null
  fi
fi
