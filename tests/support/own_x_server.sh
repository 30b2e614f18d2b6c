#!/usr/bin/env bash
# Runs a test on an X server of its own: a screen test reads the screen's
# pixels, and on a server shared with other tests their windows would lie
# over what it looks at (or, for a test playing window manager, take the
# server's map requests from it). The server picks a free display itself.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: own_x_server.sh <test> [arguments...]" >&2; exit 2; }
dir=$(mktemp -d)
server=
test=
cleanup() {
  if [ -n "$test" ]; then
    kill "$test" 2>/dev/null
    wait "$test" 2>/dev/null
  fi
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
display=
read -r display <"$dir/display"
if [ -z "$display" ]; then
  echo "own_x_server.sh: the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@" &
test=$!
wait "$test"
status=$?
test=
exit $status
