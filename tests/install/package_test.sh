#!/usr/bin/env bash
# Makes the Debian package of the build (cpack -G DEB), shows its fields and
# contents, checks them, unpacks it into a scratch directory and runs the
# unpacked program from other directories: it must find its own help.
# Usage: package_test.sh CPACK BUILD_DIR
set -euo pipefail

cpack=$1
build=$2
here=$(dirname "$(realpath "$0")")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"
  exit 1
}
debs=("$scratch"/out/*.deb)
[ -f "${debs[0]}" ] || { echo "FAIL: no package made"; cat "$scratch/cpack.log"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

status=0
dpkg-deb -I "$deb" | tee "$scratch/info"
# field PATTERN: a line of the package's control fields that must be there.
field() {
  if grep -Eq "$1" "$scratch/info"; then echo "ok: $1"; else echo "FAIL: no field like $1"; status=1; fi
}
field '^ Package: yol$'
field '^ Version: [0-9]+\.[0-9]+'
field '^ Section: utils$'
field '^ Maintainer: .+ <.+@.+>$'
# Computed from the libraries the program links: never empty.
field '^ Depends: .*libc6'
field '^ Description: .+'
# The long description follows the summary, each of its lines indented.
field '^  [a-z].+'

dpkg-deb -c "$deb" | tee "$scratch/contents"
for f in ./usr/bin/yol ./usr/share/yol/ZARERAVA.RAV ./usr/share/man/man1/yol.1 ./usr/share/doc/yol/README.md; do
  if awk '{print $NF}' "$scratch/contents" | grep -qxF "$f"; then echo "ok: holds $f"; else echo "FAIL: lacks $f"; status=1; fi
done
[ "$status" -eq 0 ] || exit 1

dpkg-deb -x "$deb" "$scratch/root"
bash "$here/finds_its_help.sh" "$scratch/root/usr/bin/yol"
