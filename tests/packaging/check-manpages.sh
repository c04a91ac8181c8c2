#!/usr/bin/env bash
# Every option a program's --help names has its line in the program's manual
# page, so an option added later cannot be left out of it.
set -euo pipefail
build=$1
source=$2
status=0
check() {
  local page=$1
  shift
  local help
  help=$("$@" --help)
  for option in $(grep -oE '(^|[ [|])--?[a-z][a-z0-9-]*' <<<"$help" | sed 's/^[ [|]*//' | sort -u); do
    if ! grep -qF -- "*${option}*" "$source/packaging/man/$page.scd"; then
      echo "manual pages: $page.scd lacks $option (named by '$* --help')" >&2
      status=1
    fi
  done
}
check xapvokCM17A.1 "$build/shell/xapvokCM17A"
check xapvok-ini.1 "$build/tools/xapvok-ini"
check xap.1 "$build/tools/xap/xap"
for command in hub send listen x10 mqtt; do check xap.1 "$build/tools/xap/xap" "$command"; done
[[ $status -eq 0 ]] && echo "manual pages: every option of every --help is there"
exit $status
