#!/usr/bin/env bash
# Builds the .deb from a build tree and checks it: its files, its
# dependencies, that its programs run from an unpacked copy, and that its
# systemd units and desktop entry pass their validators.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/xapvokCM17A ./usr/bin/xap ./usr/bin/xapvok-ini \
            ./usr/lib/systemd/system/xapvokCM17A.service ./usr/lib/systemd/system/xap-hub.service \
            ./usr/lib/systemd/system/xap-mqtt.service \
            ./usr/share/applications/xapvokCM17A.desktop \
            ./usr/share/icons/hicolor/32x32/apps/xapvokCM17A.png \
            ./usr/share/doc/xapvokcm17a/README.md ./usr/share/doc/xapvokcm17a/copyright \
            ./usr/share/doc/xapvokcm17a/changelog.gz ./usr/share/man/man1/xapvokCM17A.1.gz \
            ./usr/share/man/man1/xap.1.gz ./usr/share/man/man1/xapvok-ini.1.gz; do
  grep -q " $file\$" <<<"$contents" || fail "missing $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6core6 libqt6network6 libqt6serialport6 libqt6widgets6 libmosquitto1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/xapvokCM17A" --version | grep -q '^xapvokCM17A ' || fail "the connector does not run"
"$root/usr/bin/xap" --help >/dev/null || fail "xap does not run"
"$root/usr/bin/xapvok-ini" --help >/dev/null || fail "xapvok-ini does not run"

# The units as installed, with their programs found in the unpacked copy.
mkdir "$work/units"
for unit in "$root"/usr/lib/systemd/system/*.service; do
  grep -q '^ExecStart=/usr/bin/' "$unit" || fail "$(basename "$unit") does not start a program in /usr/bin"
  sed "s|^ExecStart=/usr/|ExecStart=$root/usr/|" "$unit" >"$work/units/$(basename "$unit")"
done
systemd-analyze verify --man=no "$work"/units/*.service || fail "systemd-analyze verify failed"
for unit in "$work"/units/*.service; do
  systemd-analyze security --offline=yes --threshold=25 "$unit" >"$work/security.txt" 2>&1 ||
    { tail -3 "$work/security.txt" >&2; fail "$(basename "$unit") is exposed above 2.5"; }
  echo "package: $(tail -1 "$work/security.txt")"
done
if [ "$(cat /proc/1/comm 2>/dev/null)" = systemd ]; then
  systemd-run --wait --collect -p DynamicUser=yes -p SupplementaryGroups=dialout \
    -p SystemCallFilter=@system-service -p MemoryDenyWriteExecute=yes -p ProtectProc=invisible \
    "$root/usr/bin/xapvokCM17A" --version || fail "the connector does not run as the service would"
else
  echo "package: skipped running the connector as a transient unit: systemd is not PID 1 here"
fi
grep -q '^PrivateDevices' "$root/usr/lib/systemd/system/xapvokCM17A.service" &&
  fail "PrivateDevices would hide the serial ports"
desktop-file-validate "$root/usr/share/applications/xapvokCM17A.desktop" || fail "desktop entry invalid"
# Debian's own checks, on the package of an ordinary build (a sanitizer
# build's programs are not what a package ships).
if grep -q '^VOK_SANITIZE:BOOL=OFF' "$build/CMakeCache.txt"; then
  lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings"
fi
echo "package: ok"
