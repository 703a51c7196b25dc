#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# clang-tidy with the checks of .clang-tidy over the project's own translation
# units, with the flags of a configured build (its compile_commands.json).
# Every finding is an error: the script exits non-zero on the first run with one.
#
#   scripts/clang-tidy.sh            every translation unit of the build
#   scripts/clang-tidy.sh DIR...     only those under these folders, e.g. link issp target
#
#   BUILD_DIR  the configured build (default build)
#   JOBS       parallel clang-tidy runs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-$(nproc)}

if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "clang-tidy: no $BUILD_DIR/compile_commands.json; configure the build first (make build)" >&2
  exit 2
fi
command -v run-clang-tidy >/dev/null || { echo "clang-tidy: not installed (scripts/install-deps.sh --lint)" >&2; exit 2; }

# The sources of the repository, not what the build generated (moc, version).
folders=(common image link issp target sim app testkit cli ui tests fuzz bench)
[ $# -eq 0 ] || folders=("$@")
pattern="^$(pwd)/($(IFS='|'; echo "${folders[*]}"))/.*\\.cpp\$"

start=$SECONDS
run-clang-tidy -quiet -p "$BUILD_DIR" -j "$JOBS" "$pattern" >"$BUILD_DIR/clang-tidy.log" 2>&1 && status=0 || status=$?
# run-clang-tidy echoes every command; only the findings are worth showing.
sed 's/\x1b\[[0-9;]*m//g' "$BUILD_DIR/clang-tidy.log" |
  grep -vE '^(clang-tidy|Running clang-tidy|[0-9]+ warnings? (and [0-9]+ errors? )?generated|Suppressed [0-9]+ warnings|Use -header-filter)' || true
if [ "$status" -ne 0 ]; then
  echo "clang-tidy: findings above (full log: $BUILD_DIR/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: clean ($((SECONDS - start)) s)"
