#!/usr/bin/env bash
# Runs an installed yol (the path given) from directories of its own and
# checks that it finds its own help file from anywhere: by its path, by its
# bare name from the PATH, through a symbolic link, and that a help file in
# the current directory comes first.
#
# Without a terminal the viewer draws nothing, but what the run prints tells
# the cases apart: a topic shown prints nothing, a topic that is not there
# prints the line end of its report, and a help file that is not there its
# "Cannot Read File" message; the viewer use always ends with status 1.
# Where tmux is found, the overview is also read off an 80 x 25 window.
set -euo pipefail

program=$(realpath "$1")
scratch=$(mktemp -d)
socket=yol-install-$$
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0

# expect WHAT STDOUT DIR COMMAND...: runs COMMAND in DIR with no input and
# checks its status (1) and its standard output, byte for byte.
expect() {
  local what=$1 wanted=$2 dir=$3
  shift 3
  local status=0
  (cd "$dir" && "$@" </dev/null >"$scratch/out" 2>"$scratch/err") || status=$?
  printf '%b' "$wanted" >"$scratch/wanted"
  if [ "$status" -ne 1 ] || ! cmp -s "$scratch/out" "$scratch/wanted"; then
    echo "FAIL: $what: status $status, printed:"
    od -c "$scratch/out" | head -5
    cat "$scratch/err"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

mkdir -p "$scratch/elsewhere" "$scratch/links" "$scratch/own"
expect "the overview, by the program's path" "" "$scratch/elsewhere" "$program"
expect "a topic that is not there is told apart" "\n" "$scratch/elsewhere" "$program" NO-SUCH-TOPIC
expect "the overview, by its name on the PATH" "" "$scratch/elsewhere" \
  env PATH="$(dirname "$program")" yol
ln -s "$program" "$scratch/links/yol"
expect "the overview, through a symbolic link" "" "$scratch/elsewhere" "$scratch/links/yol"
expect "the topic COLOR" "" "$scratch/elsewhere" "$program" COLOR

# A help file in the current directory is taken first, even one without
# the topic asked for.
printf 'Local topic\nOnly here.\n' >"$scratch/own/LOCAL"
(cd "$scratch/own" && "$program" OAN ZARERAVA.RAV LOCAL >/dev/null)
rm "$scratch/own/LOCAL"
expect "the current directory's help file first" "" "$scratch/own" "$program" LOCAL
expect "the current directory's help file, without an overview" "\n" "$scratch/own" "$program"

if command -v tmux >/dev/null 2>&1; then
  tmux -L "$socket" new-session -d -x 80 -y 25 -c "$scratch/elsewhere" \
    "env LANG=C.UTF-8 '$program'; sleep 30"
  screen=
  for _ in $(seq 50); do
    screen=$(tmux -L "$socket" capture-pane -p -t 0 2>/dev/null || true)
    case $screen in *"Exits Help"*) break ;; esac
    sleep 0.1
  done
  case $screen in
    *"║ OVERVIEW "*"yol - keeping help files, and reading them"*"Exits Help"*)
      echo "ok: the overview on a terminal" ;;
    *)
      echo "FAIL: the overview on a terminal; the window shows:"
      printf '%s\n' "$screen"
      failures=$((failures + 1)) ;;
  esac
else
  echo "skipped: the overview on a terminal (no tmux)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of $program failed"
  exit 1
fi
