#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing Vendrix needs on Debian 12, skipping what is present.
#   --package  also what making and checking the Debian package needs (lintian among them)
#   --lint     also clang-format and clang-tidy (make format, make format-check, make tidy)
#   --test     also what only the tests use: sigrok-cli, to run the ISSP decoder on dumps
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  umockdev libumockdev-dev
  fonts-dejavu-core
)
for option in "$@"; do
  case "$option" in
    --package) packages+=(dpkg-dev file desktop-file-utils appstream man-db lintian) ;;
    # Version 14 is Debian 12's: the style and the checks are tuned to it.
    --lint) packages+=(clang-format clang-tidy) ;;
    --test) packages+=(sigrok-cli) ;;
    *) echo "install-deps: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
