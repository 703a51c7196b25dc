#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Puts the licence's SPDX line at the top of every source file that lacks it,
# in the file's own comment form (after a #! line or an XML declaration).
# Files already carrying it are left alone, so running it twice changes nothing.
#
#   scripts/add-spdx.sh                  every source file git knows
#   scripts/add-spdx.sh --check          list the files that lack it; exit 1 if any
#   scripts/add-spdx.sh [--check] FILE…  only these files
#
# Data (seed inputs, pictures, icons) and documents carry no line.
set -euo pipefail

readonly LICENSE_ID="GPL-3.0-or-later"
readonly TAG="SPDX-License-Identifier: $LICENSE_ID"

check=
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi

# Sets `line` to the SPDX line for a file, or to nothing when it is no source
# file. (No subshells here or below: CI runs this over every file.)
spdx_line() {
  line=
  case "$1" in
    # The copyright file states the licence itself, in Debian's own format.
    */packaging/debian/copyright | packaging/debian/copyright) ;;
    *.cpp | *.h | *.h.in) line="// $TAG" ;;
    *.sh | *.py | *.awk | *.cmake | */CMakeLists.txt | CMakeLists.txt | */Makefile | Makefile | *.rules | *.desktop | \
      .ci/* | */.ci/* | */packaging/debian/* | packaging/debian/* | */packaging/completion/* | packaging/completion/*)
      line="# $TAG" ;;
    *.[1-8]) line=".\\\" $TAG" ;;
    *.xml | *.xml.in) line="<!-- $TAG -->" ;;
  esac
}

# Whether the tag is in the file's first three lines: only the head counts, a
# line quoted further down is no licence notice.
has_tag() {
  local n=0 text
  while [ $n -lt 3 ] && IFS= read -r text; do
    [[ "$text" == *"$TAG"* ]] && return 0
    n=$((n + 1))
  done <"$1"
  return 1
}

if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  mapfile -t files < <(git ls-files)
else
  files=("$@")
fi

lacking=()
for file in "${files[@]}"; do
  spdx_line "$file"
  [ -n "$line" ] && [ -f "$file" ] || continue
  has_tag "$file" && continue
  lacking+=("$file")
  [ -n "$check" ] && continue
  first=
  IFS= read -r first <"$file" || true
  tmp=$(mktemp "$file.XXXXXX")
  if [[ "$first" == '#!'* || "$first" == '<?xml'* ]]; then
    { printf '%s\n%s\n' "$first" "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
done

if [ -n "$check" ]; then
  if [ ${#lacking[@]} -gt 0 ]; then
    printf '%s\n' "${lacking[@]}" | sed 's/^/no SPDX line: /' >&2
    echo "add-spdx: ${#lacking[@]} source file(s) lack the SPDX line; run scripts/add-spdx.sh" >&2
    exit 1
  fi
  exit 0
fi
[ ${#lacking[@]} -eq 0 ] || echo "add-spdx: added the SPDX line to ${#lacking[@]} file(s)"
