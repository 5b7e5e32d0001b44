# Helpers for tests that run real windows on a private X server. Source this file, call
# wt_init once, then start an X server, a window manager and the program under test.
# Every process started here is stopped by its process id when the test script exits.
#
#   wt_init ARTIFACT_DIR          temporary HOME and working directory, cleanup on exit
#   wt_start_xvfb [WxH [ARGS...]] a new X server on a free display (sets DISPLAY); ARGS go to
#                                 Xvfb
#   wt_start_wm                   openbox, waiting until it manages windows
#   wt_start PROGRAM ARGS...      runs it with standard input from a pipe (wt_send) and its
#                                 standard error in $WT_LOG; sets WT_PID
#   wt_send LINE                  writes a line to the program's standard input
#   wt_wait_line REGEX [SECONDS]  waits for a line of $WT_LOG matching REGEX
#   wt_count REGEX                counts the lines of $WT_LOG matching REGEX
#   wt_wait_window REGEX [SECONDS]  waits for a visible window whose name matches; sets
#                                 WT_WINDOW to its id
#   wt_visible_windows REGEX      prints the ids of the visible windows whose name matches
#   wt_settle_frames              waits until no frame line came for a second; sets WT_FRAMES
#                                 to the number of frame lines
#   wt_screenshot NAME [WINDOW]   screenshot of the whole screen, or of one window's inside
#                                 (its pixel 0,0 is the window's top-left corner), into
#                                 ARTIFACT_DIR/NAME.png; sets WT_SHOT to its path
#   wt_pixel FILE X Y             prints the colour at X, Y of an image as "r,g,b"
#   wt_near COLOUR R G B          whether a colour "r,g,b" is within 4 of R G B in each channel
#   wt_wait_exit [SECONDS]        waits for the program to end; sets WT_STATUS to its status
#   wt_fail MESSAGE               reports a failure with the program's log and exits 1
#
# Functions that can fail set variables instead of printing, so that they never run in a
# command substitution's subshell, where a failure would not end the test.

set -euo pipefail

WT_PIDS=()
WT_PID=
WT_LOG=
WT_TMP=
WT_ARTIFACTS=
WT_MAIN=
WT_WINDOW=
WT_FRAMES=
WT_SHOT=
WT_STATUS=

wt_cleanup() {
  # Subshells inherit the trap; only the test's own shell cleans up.
  [ "$BASHPID" = "$WT_MAIN" ] || return 0
  local pid
  for pid in "${WT_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${WT_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$WT_TMP" ]; then rm -rf "$WT_TMP"; fi
}

wt_init() {
  WT_ARTIFACTS=$1
  WT_MAIN=$BASHPID
  mkdir -p "$WT_ARTIFACTS"
  WT_TMP=$(mktemp -d)
  trap wt_cleanup EXIT
  export HOME="$WT_TMP/home"
  mkdir -p "$HOME"
  # No accessibility bus and no session services: GTK would wait for them.
  export NO_AT_BRIDGE=1
  export GTK_USE_PORTAL=0
  export GSETTINGS_BACKEND=memory
  unset DBUS_SESSION_BUS_ADDRESS
  cd "$WT_TMP"
}

wt_fail() {
  echo "FAIL: $*" >&2
  if [ -n "$WT_LOG" ] && [ -f "$WT_LOG" ]; then
    echo "--- program log (last 40 lines)" >&2
    tail -n 40 "$WT_LOG" >&2
  fi
  exit 1
}

# Polls `command...` every 0.1 s until it succeeds or SECONDS pass.
wt_until() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

wt_start_xvfb() {
  local size=${1:-1280x800}
  shift || true
  local fifo="$WT_TMP/displayfd"
  mkfifo "$fifo"
  # -displayfd lets the server pick a free display and say which, so tests run in parallel.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$fifo" 2>"$WT_TMP/xvfb.log" &
  WT_PIDS+=($!)
  local display=
  read -r -t 30 display <"$fifo" || true
  [ -n "$display" ] || wt_fail "Xvfb did not start: $(cat "$WT_TMP/xvfb.log")"
  export DISPLAY=":$display"
}

wt_start_wm() {
  local ready="$WT_TMP/wm-ready"
  openbox --sm-disable --startup "touch $ready" >"$WT_TMP/openbox.log" 2>&1 &
  WT_PIDS+=($!)
  wt_until 30 test -e "$ready" || wt_fail "openbox did not start: $(cat "$WT_TMP/openbox.log")"
}

wt_start() {
  WT_LOG="$WT_TMP/program.log"
  local input="$WT_TMP/program.in"
  mkfifo "$input"
  "$@" <"$input" 2>"$WT_LOG" &
  WT_PID=$!
  WT_PIDS+=("$WT_PID")
  # Held open here, so the program's standard input stays open until the test ends.
  exec {WT_INPUT}>"$input"
}

wt_send() {
  printf '%s\n' "$1" >&"$WT_INPUT"
}

wt_count() {
  grep -c -E -- "$1" "$WT_LOG" || true
}

wt_has_line() {
  grep -q -E -- "$1" "$WT_LOG"
}

wt_wait_line() {
  wt_until "${2:-30}" wt_has_line "$1" || wt_fail "no line matching '$1'"
}

wt_visible_windows() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

wt_window_shown() {
  [ -n "$(wt_visible_windows "$1")" ]
}

wt_wait_window() {
  wt_until "${2:-30}" wt_window_shown "$1" || wt_fail "no visible window named '$1'"
  WT_WINDOW=$(wt_visible_windows "$1" | head -n 1)
}

wt_screenshot() {
  WT_SHOT="$WT_ARTIFACTS/$1.png"
  import -window "${2:-root}" "$WT_SHOT" || wt_fail "no screenshot"
}

wt_pixel() {
  local file=$1 x=$2 y=$3
  convert "$file" -format "%[fx:round(255*p{$x,$y}.r)],%[fx:round(255*p{$x,$y}.g)],%[fx:round(255*p{$x,$y}.b)]" info:
}

wt_near() {
  local r g b
  IFS=, read -r r g b <<<"$1"
  [ $((r > $2 ? r - $2 : $2 - r)) -le 4 ] && [ $((g > $3 ? g - $3 : $3 - g)) -le 4 ] &&
    [ $((b > $4 ? b - $4 : $4 - b)) -le 4 ]
}

wt_running() {
  kill -0 "$WT_PID" 2>/dev/null
}

wt_exited() {
  ! wt_running
}

wt_wait_exit() {
  wt_until "${1:-30}" wt_exited || wt_fail "the program did not end"
  WT_STATUS=0
  wait "$WT_PID" || WT_STATUS=$?
}

wt_settle_frames() {
  local before after tries=0
  after=$(wt_count '^frame ')
  while :; do
    before=$after
    sleep 1
    after=$(wt_count '^frame ')
    [ "$after" = "$before" ] && break
    tries=$((tries + 1))
    [ "$tries" -lt 30 ] || wt_fail "the window never stopped drawing"
  done
  WT_FRAMES=$after
}
