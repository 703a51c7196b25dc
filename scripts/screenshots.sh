#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window as a user sees it, on the simulated programmer
# under a virtual X display: at start, after identification, after loading a
# 32 KB file, during a program run (Stop! showing), with the settings open, the
# save dialog with each of its four filters and the file each one wrote, and
# the question the close box asks during a program run.
# Usage: scripts/screenshots.sh [output folder]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
SIM_PART=${SIM_PART:-CY8C29466}
OUT=${1:-$BUILD_DIR/screenshots}
DISPLAY_NUMBER=${DISPLAY_NUMBER:-:77}

# The tools, installed like scripts/install-deps.sh does when missing.
packages=(xvfb imagemagick xdotool openbox)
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
# The whole screen: a dialog or a question over the window.
shot_screen() { import -window root "$OUT/$1.png"; echo "$OUT/$1.png   $2"; }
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

click 397 301                    # Settings << (closed again)
sleep 0.5

# Save with each filter: a plain name typed, the filter chosen from the list
# (Home, then Down), Enter. The file written gets that filter's extension.
for k in 0 1 2 3; do
  xdotool windowfocus --sync "$window" key ctrl+s
  sleep 1
  xdotool type --delay 5 "$work/saved$k"
  xdotool key Tab Home
  for _ in $(seq "$k"); do xdotool key Down; done
  sleep 0.5
  shot_screen "06-save-filter-$((k + 1))" "save dialog, filter $((k + 1))"
  xdotool key Return
  sleep 1.5
  shot "07-saved-filter-$((k + 1))"
done
echo "Files written:"
(cd "$work" && ls -l saved*)

# The close box during a program run asks first; No lets the run go on.
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 1
click 314 86                     # Program
sleep 0.5
xdotool windowactivate --sync "$window" key alt+F4
sleep 1
shot_screen 08-close-question "the question the close box asks during a program run"
xdotool key Escape               # No: the run goes on
sleep 0.5
shot 09-close-answered-no
kill "$wm_pid" 2>/dev/null || true
