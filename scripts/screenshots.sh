#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window as a user sees it, on the simulated programmer
# under a virtual X display: at start, after identification, after loading a
# 32 KB file, during a program run (Stop! showing) and with the settings open.
# Usage: scripts/screenshots.sh [output folder]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
SIM_PART=${SIM_PART:-CY8C29466}
OUT=${1:-$BUILD_DIR/screenshots}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-:77}

# The tools, installed like scripts/install-deps.sh does when missing.
packages=(xvfb imagemagick xdotool)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j 2 --target vendrix >/dev/null
mkdir -p "$OUT"
work=$(mktemp -d)

Xvfb "$DISPLAY_NUMBER" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$DISPLAY_NUMBER
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# A 32 KB image: 32768 bytes counting up.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i * 7 % 256 for i in range(32768)))' >"$work/image32k.bin" 2>/dev/null ||
  head -c 32768 /dev/urandom >"$work/image32k.bin"

shot() { import -window "$window" "$OUT/$1.png"; echo "$OUT/$1.png   caption: $(xdotool getwindowname "$window")"; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
start() {
  "$BUILD_DIR/vendrix" "$@" &
  app_pid=$!
  window=$(xdotool search --sync --name "Vendrix CH341A" | head -1)
}

# At start with no board: this build has no USB back end, so it looks like no board attached.
start
sleep 0.5
shot 01-start-no-board
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true

start --simulate "$SIM_PART"
sleep 1.5
shot 02-identified

xdotool windowfocus --sync "$window" key ctrl+o
sleep 1
xdotool type --delay 5 "$work/image32k.bin"
xdotool key Return
sleep 1.5
shot 03-loaded-32k

click 314 86                     # Program
sleep 2
shot 04-program-run
click 394 294                    # Stop!
sleep 1

click 397 301                    # Settings >>
sleep 0.5
shot 05-settings
