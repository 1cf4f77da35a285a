#!/usr/bin/env bash
# The manual page renders without a single warning (groff, and mandoc where
# it is installed), carries the project's version, and names in ENVIRONMENT
# every variable the program reads by name.
# Usage: manual_page_test.sh SOURCE_DIR VERSION
set -euo pipefail

source=$1
version=$2
page=$source/doc/yol.1
status=0

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then echo "FAIL: groff warns:"; echo "$warnings"; status=1; else echo "ok: groff"; fi
if command -v mandoc >/dev/null 2>&1; then
  warnings=$(mandoc -Tlint -W warning "$page" 2>&1 || true)
  if [ -n "$warnings" ]; then echo "FAIL: mandoc warns:"; echo "$warnings"; status=1; else echo "ok: mandoc"; fi
fi

if grep -q "^\.TH YOL 1 [^ ]* \"yol $version\"" "$page"; then
  echo "ok: version $version"
else
  echo "FAIL: the page's .TH line does not say yol $version"; status=1
fi

environment=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$page")
for name in $(grep -rhoE 'getenv\("[A-Za-z_]+"\)' "$source/src" | sed -E 's/getenv\("(.*)"\)/\1/' | sort -u) \
            YOL_DRIVE_ LC_ALL LC_CTYPE LANG TZ; do
  if grep -q "$name" <<<"$environment"; then echo "ok: $name"; else echo "FAIL: ENVIRONMENT lacks $name"; status=1; fi
done
exit $status
