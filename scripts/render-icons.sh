#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the application icon's PNG sizes from its SVG. The PNGs are kept in
# the repository, so building needs no converter; run this after editing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"

if ! command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
  exit 1
fi

for size in 16 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --output "${size}x${size}/org.vendrix.Vendrix.png" \
    org.vendrix.Vendrix.svg
done
