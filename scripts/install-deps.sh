#!/usr/bin/env bash
# Installs what building and testing Vendrix needs on Debian 12, skipping what is present.
# With --package, also what making the Debian package needs.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  qt6-base-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  umockdev libumockdev-dev
  fonts-dejavu-core
)
if [ "${1:-}" = "--package" ]; then
  packages+=(dpkg-dev file)
fi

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
