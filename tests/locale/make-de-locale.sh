#!/usr/bin/env bash
# Makes the decimal-comma locale de_DE.UTF-8 available to the tests in a
# folder of their own (given as $1, used as LOCPATH), whatever locales the
# machine has installed. Needs localedef and the locale sources (Debian's
# locales package, which scripts/bootstrap installs).
set -euo pipefail
out=$1
[[ -f "$out/de_DE.UTF-8/LC_NUMERIC" ]] && exit 0
mkdir -p "$out"
# -c: write the locale even when the sources give warnings.
localedef -c -i de_DE -f UTF-8 "$out/de_DE.UTF-8" || true
if [[ ! -f "$out/de_DE.UTF-8/LC_NUMERIC" ]]; then
  echo "make-de-locale: could not build de_DE.UTF-8 in $out (is the locales package installed?)" >&2
  exit 1
fi
