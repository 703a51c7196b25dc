#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package (make package) and checks it as a user would meet
# it: its file list, its dependencies, the desktop entry and AppStream
# metadata, lintian (when installed), and an install into a scratch root with
# dpkg, the programs run from there, and its removal. Exits non-zero at the
# first fault.
#
#   scripts/check-package.sh             make package (a release build without tests), then check
#   scripts/check-package.sh --from DIR  package the programs DIR has built (CI: its test build), then check
#   scripts/check-package.sh --no-build  check build/vendrix_*.deb as it is
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
PACKAGE_BUILD_DIR=${PACKAGE_BUILD_DIR:-build-package}

fail() { echo "check-package: $*" >&2; exit 1; }
step() { echo "== $*"; }

# The tools the checks use (lintian among them), installed with apt when missing.
scripts/install-deps.sh --package

case "${1:-}" in
  --no-build) ;;
  --from)
    PACKAGE_BUILD_DIR=${2:?"--from needs a build folder"}
    step "cpack in $PACKAGE_BUILD_DIR"
    rm -f "$BUILD_DIR"/vendrix_*.deb
    mkdir -p "$BUILD_DIR"
    out=$(cd "$BUILD_DIR" && pwd)
    (cd "$PACKAGE_BUILD_DIR" && cpack -B "$out" >/dev/null)
    ;;
  *)
    step "make package"
    rm -f "$BUILD_DIR"/vendrix_*.deb
    make --no-print-directory package BUILD_DIR="$BUILD_DIR" PACKAGE_BUILD_DIR="$PACKAGE_BUILD_DIR"
    # VENDRIX_BUILD_TESTS=OFF leaves the tests and benchmarks out of the build.
    built_tests=$(find "$PACKAGE_BUILD_DIR" -maxdepth 1 -type f \( -name vendrix_tests -o -name 'bench_*' \))
    [ -z "$built_tests" ] || fail "the build without tests built: $built_tests"
    ;;
esac

debs=("$BUILD_DIR"/vendrix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one $BUILD_DIR/vendrix_*.deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb (version $version)"

step "file list"
files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
# The window and its files belong in the package when the window was built.
with_window=
if [ -x "$PACKAGE_BUILD_DIR/vendrix" ] || grep -qxF /usr/bin/vendrix <<<"$files"; then with_window=1; fi
expected=(
  /usr/bin/vendrix-cli
  /usr/lib/udev/rules.d/60-vendrix-ch341a.rules
  /usr/share/man/man1/vendrix-cli.1.gz
  /usr/share/bash-completion/completions/vendrix-cli
  /usr/share/vendrix/parts
  /usr/share/doc/vendrix/copyright
  /usr/share/doc/vendrix/changelog.gz
  /usr/share/libsigrokdecode/decoders/issp/__init__.py
  /usr/share/libsigrokdecode/decoders/issp/pd.py
  /usr/share/libsigrokdecode/decoders/issp/lists.py
)
if [ -n "$with_window" ]; then
  expected+=(
    /usr/bin/vendrix
    /usr/share/man/man1/vendrix.1.gz
    /usr/share/bash-completion/completions/vendrix
    /usr/share/applications/org.vendrix.Vendrix.desktop
    /usr/share/metainfo/org.vendrix.Vendrix.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/org.vendrix.Vendrix.svg
  )
  for size in 16 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/org.vendrix.Vendrix.png")
  done
fi
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$files" || fail "the package lacks $path"
done
# Nothing of the build or of a local install slips in.
if grep -E '^/(usr/local|etc|home|tmp|work)/|vendrix_tests|bench_' <<<"$files"; then
  fail "the package holds files it should not (above)"
fi
echo "$(grep -vc '/$' <<<"$files") files, all expected ones present${with_window:+ (window included)}"

step "dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -q 'libc6' <<<"$depends" || fail "Depends does not name libc6: shlibdeps did not run"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/extract"
needed() { objdump -p "$scratch/extract/usr/bin/$1" | awk '/NEEDED/ { print $2 }'; }
if needed vendrix-cli | grep -q '^libusb-1\.0'; then
  grep -q 'libusb-1\.0-0' <<<"$depends" || fail "vendrix-cli links libusb but Depends does not name libusb-1.0-0"
else
  echo "note: vendrix-cli does not link libusb in this build (no USB back end yet), so no libusb dependency"
fi
if [ -n "$with_window" ]; then
  grep -q 'libqt6' <<<"$depends" || fail "Depends does not name Qt 6"
  needed vendrix | grep -q '^libusb-1\.0' && { grep -q 'libusb-1\.0-0' <<<"$depends" || fail "no libusb dependency"; }
fi

step "maintainer scripts"
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst postrm; do
  [ -x "$scratch/control/$script" ] || fail "no executable $script"
  sh -n "$scratch/control/$script" || fail "$script does not parse"
done
grep -q 'udevadm control --reload-rules' "$scratch/control/postinst" || fail "postinst does not reload the udev rules"

step "copyright and changelog"
doc=/usr/share/doc/vendrix
changelog_head=$(zcat "$scratch/extract$doc/changelog.gz" | head -n 1)
[ "$changelog_head" = "vendrix ($version) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry is not $version: $changelog_head"
grep -q '^License: GPL-3+' "$scratch/extract$doc/copyright" || fail "the copyright file names no GPL-3+ licence"

step "lintian"
if command -v lintian >/dev/null; then
  # Errors and warnings fail; notes for information (I:) are shown but pass.
  lintian --fail-on error,warning "$deb" || fail "lintian reports the package (above)"
  echo "lintian: no errors, no warnings"
else
  echo "lintian is not installed: skipped (scripts/install-deps.sh --package installs it)"
fi

step "desktop entry and AppStream metadata"
desktop=packaging/desktop/org.vendrix.Vendrix.desktop
metainfo=$PACKAGE_BUILD_DIR/org.vendrix.Vendrix.metainfo.xml
if [ -n "$with_window" ]; then
  desktop=$scratch/extract/usr/share/applications/org.vendrix.Vendrix.desktop
  metainfo=$scratch/extract/usr/share/metainfo/org.vendrix.Vendrix.metainfo.xml
fi
desktop-file-validate "$desktop"
appstreamcli validate --no-net --strict "$metainfo"
grep -q "release version=\"$version\"" "$metainfo" || fail "the AppStream release is not $version"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the AppStream metadata names no licence"

step "manual pages"
for page in "$scratch"/extract/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  echo "$(basename "$page"): no warnings"
done

step "install into a scratch root with dpkg, run, remove"
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# --path-include: a host that drops manual pages (minimal images) must not drop ours here.
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends --path-include='*')
if [ "$(id -u)" -ne 0 ]; then dpkg_root+=(--force-not-root); fi
# The scratch root has no libc to satisfy Depends: that is forced, and said only on a failure.
"${dpkg_root[@]}" --install "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --install failed"; }
"${dpkg_root[@]}" --status vendrix | grep -q '^Status: install ok installed' || fail "dpkg did not install it"
for path in "${expected[@]}"; do
  [ -e "$root$path" ] || fail "$path is missing after the install"
done
cli=$root/usr/bin/vendrix-cli
[ "$("$cli" --version)" = "vendrix-cli $version" ] || fail "vendrix-cli --version does not say $version"
[ "$("$cli" --simulate cy8c29466 identify)" = $'CY8C29466 (32K)\nReady' ] || fail "vendrix-cli does not run"
if [ -n "$with_window" ]; then
  [ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/vendrix" --version)" = "vendrix $version" ] ||
    fail "vendrix --version does not say $version"
fi
"${dpkg_root[@]}" --purge vendrix >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg --purge failed"; }
for path in "${expected[@]}"; do
  [ ! -e "$root$path" ] || fail "$path is left after the removal"
done
echo "installed, ran vendrix-cli $version from the scratch root, removed"

echo "check-package: $deb is fine"
