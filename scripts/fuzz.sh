#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer harnesses with clang and runs each one for a set time.
#   FUZZ_SECONDS   seconds per harness (default 60)
#   FUZZ_HARNESSES harnesses to run (default: all but the per-command ones,
#                  usb_identify usb_read usb_verify usb_program usb_erase
#                  usb_checksum usb_secure, which usb_commands covers)
# New inputs go to build-fuzz/corpus/<harness>; a crash, leak or failed check
# leaves its input in build-fuzz/findings/<harness>/. Once the fault is fixed,
# copy that input into fuzz/findings/<harness>/ so every build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}
HARNESSES=${FUZZ_HARNESSES:-"read_intel_hex read_hex_rom read_binary_image read_flash_security listing round_trip usb_commands usb_emulator_packets"}

# Debian 12: clang is the compiler, libclang-rt-14-dev holds libFuzzer and the
# sanitizer runtimes. Only fuzzing needs them, not the normal build.
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVENDRIX_FUZZ=ON -DVENDRIX_SANITIZE=ON >/dev/null
cmake --build "$BUILD_DIR" --target fuzz_all -j "${JOBS:-$(nproc)}"

status=0
for harness in $HARNESSES; do
  mkdir -p "$BUILD_DIR/corpus/$harness" "$BUILD_DIR/findings/$harness"
  echo "== $harness: ${SECONDS_EACH} s"
  seeds=()
  if [ -d "fuzz/corpus/$harness" ]; then seeds=("fuzz/corpus/$harness"); fi
  if ! "$BUILD_DIR/fuzz_$harness" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
      -artifact_prefix="$BUILD_DIR/findings/$harness/" \
      "$BUILD_DIR/corpus/$harness" "${seeds[@]}"; then
    echo "== $harness: finding in $BUILD_DIR/findings/$harness/"
    status=1
  fi
done
exit $status
