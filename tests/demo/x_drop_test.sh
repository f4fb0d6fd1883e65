#!/bin/bash
# Drops a sample picture on the demo's window the way a file manager does: under a
# virtual X server with a window manager, a helper program drags a text/uri-list while
# xdotool moves the pointer from it onto the demo's image, and the demo must open it.
#   x_drop_test.sh DEMO DROP_SOURCE MAKE_SAMPLES
# Exits 77 (skipped) where Xvfb, openbox or xdotool is missing.
set -u
demo=$1 source=$2 make_samples=$3

for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# TREL_DROP_SCREENSHOT=FILE keeps a picture of the screen as the test ends.
screenshot() {
  [ -n "${TREL_DROP_SCREENSHOT:-}" ] && command -v import >/dev/null &&
    import -window root "$TREL_DROP_SCREENSHOT"
}

fail() {
  screenshot
  echo "FAILED: $*"
  exit 1
}

# wait_for SECONDS COMMAND...: runs the command every tenth of a second until it succeeds.
wait_for() {
  local tries=$(($1 * 10))
  shift
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# A display number of the server's own choosing, so that parallel runs never meet.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool search --class openbox || sleep 1

"$make_samples" "$work" >/dev/null || fail "no sample pictures"
picture=$work/testpattern.bmp

# The demo keeps its settings in a folder of the run's own.
export XDG_CONFIG_HOME=$work/config HOME=$work XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$work/runtime"
"$demo" >"$work/demo.log" 2>&1 &
pids+=($!)
# Only the mapped windows: Qt's group leader carries the same title.
wait_for 20 xdotool search --onlyvisible --name '^trellib_DEMO$' ||
  fail "the demo's window did not appear"
demo_window=$(xdotool search --onlyvisible --name '^trellib_DEMO$' | head -1)
xdotool windowmove --sync "$demo_window" 400 100 windowsize --sync "$demo_window" 900 700

"$source" "$picture" >"$work/source.log" 2>&1 &
pids+=($!)
wait_for 20 xdotool search --onlyvisible --name '^drop source$' ||
  fail "the drop source did not appear"
source_window=$(xdotool search --onlyvisible --name '^drop source$' | head -1)
xdotool windowmove --sync "$source_window" 20 100
sleep 0.5

# Press in the source, move onto the demo's image in steps (the protocol needs motion to
# find the target), pause so that the target can answer, and release.
xdotool mousemove --window "$source_window" --sync 80 60 mousedown 1
for x in 120 200 300 420 560 700 800 900; do
  xdotool mousemove --sync "$x" 400
  sleep 0.1
done
sleep 0.5
xdotool mouseup 1

wait_for 20 xdotool search --name '^testpattern\.bmp - trellib_DEMO$' ||
  fail "the demo did not open the dropped file; the source said: $(cat "$work/source.log")"
grep -q dropped "$work/source.log" || fail "the source did not hear that the drop was taken"
screenshot
echo "the demo opened the dropped $picture"
