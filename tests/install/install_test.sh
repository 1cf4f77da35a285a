#!/usr/bin/env bash
# Installs the build (cmake --install) into a scratch prefix, checks the files
# laid there, and runs the installed program from other directories; then
# moves the whole prefix elsewhere and runs it again, as a tree unpacked
# anywhere must work.
# Usage: install_test.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build=$2
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

unset DESTDIR
"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" || {
  cat "$scratch/install.log"
  exit 1
}

status=0
for f in bin/yol share/yol/ZARERAVA.RAV share/man/man1/yol.1 share/doc/yol/README.md; do
  if [ -f "$scratch/prefix/$f" ]; then echo "ok: installed $f"; else echo "FAIL: $f not installed"; status=1; fi
done
[ -x "$scratch/prefix/bin/yol" ] || { echo "FAIL: bin/yol is not executable"; status=1; }
cmp -s "$scratch/prefix/share/yol/ZARERAVA.RAV" "$build/ZARERAVA.RAV" ||
  { echo "FAIL: the installed help file is not the one built"; status=1; }
[ "$status" -eq 0 ] || exit 1

bash "$here/finds_its_help.sh" "$scratch/prefix/bin/yol"

mkdir -p "$scratch/moved"
mv "$scratch/prefix" "$scratch/moved/tree"
echo "-- the same prefix, moved"
bash "$here/finds_its_help.sh" "$scratch/moved/tree/bin/yol"
