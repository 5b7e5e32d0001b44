# Helpers for tests that run real windows on a private X server. Source this file, call
# wt_init once, then start an X server, a window manager and the program under test.
# Every process started here is stopped by its process id when the test script exits.
#
#   wt_init ARTIFACT_DIR          temporary HOME and working directory, cleanup on exit
#   wt_start_xvfb [WxH [ARGS...]] a new X server on a free display (sets DISPLAY); ARGS go to
#                                 Xvfb. A test may start several, one for each program.
#   wt_start_wm                   openbox, waiting until it manages windows
#   wt_start PROGRAM ARGS...      runs it with standard input from a pipe (wt_send) and its
#                                 standard error in $WT_LOG; sets WT_PID. The first program
#                                 logs to program.log, a later one to program-N.log.
#   wt_send LINE                  writes a line to the program's standard input
#   wt_wait_line REGEX [SECONDS]  waits for a line of $WT_LOG matching REGEX
#   wt_count REGEX                counts the lines of $WT_LOG matching REGEX
#   wt_wait_window REGEX [SECONDS]  waits for a visible window whose name matches; sets
#                                 WT_WINDOW to its id
#   wt_visible_windows REGEX      prints the ids of the visible windows whose name matches
#   wt_program_windows OP NUMBER  compares the number of the program's visible windows
#   wt_settle_frames              waits until no frame line came for a second; sets WT_FRAMES
#                                 to the number of frame lines
#   wt_screenshot NAME [WINDOW]   screenshot of the whole screen, or of one window's inside
#                                 (its pixel 0,0 is the window's top-left corner), into
#                                 ARTIFACT_DIR/NAME.png; sets WT_SHOT to its path
#   wt_pixel FILE X Y             prints the colour at X, Y of an image as "r,g,b"
#   wt_near COLOUR R G B          whether a colour "r,g,b" is within 4 of R G B in each channel
#   wt_expect_pixel X Y R G B WHAT  fails unless the last screenshot's pixel has that colour
#   wt_count_near GEOMETRY R G B  pixels of a region (WxH+X+Y) of the last screenshot within 3
#                                 of the colour
#   wt_count_tinted GEOMETRY R G B  pixels of a region that are the colour laid over white
#   wt_count_dark GEOMETRY        dark pixels of a region
#   wt_count_light GEOMETRY       light pixels of a region
#   wt_colours_in GEOMETRY        the number of different colours in a region
#   wt_click_fill GEOMETRY R G B WHAT [FUZZ]  clicks the middle of what a region of the last
#                                 screenshot shows in that colour, within FUZZ (1% unless
#                                 given)
#   wt_key KEY [MODIFIER]         presses KEY, with MODIFIER held around it
#   wt_drag X1 Y1 X2 Y2           drags with the primary button across the window in steps
#   wt_wait_exit [SECONDS]        waits for the program to end; sets WT_STATUS to its status
#   wt_fail MESSAGE               reports a failure with the program's log and exits 1
#   wt_no_gtk_warnings            fails when GTK or its settings store (dconf) wrote warnings to
#                                 the program's standard error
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
WT_STARTS=0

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
  # No accessibility bus and no session services: GTK would wait for them. Without a session
  # bus, here or in the user's runtime directory, the program keeps GTK's settings itself.
  export NO_AT_BRIDGE=1
  export GTK_USE_PORTAL=0
  unset DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND
  export XDG_RUNTIME_DIR="$WT_TMP/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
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

# They appear as "(PROGRAM:PID): Gtk-CRITICAL **: ...".
wt_no_gtk_warnings() {
  if grep -E '\): (Gtk|Gdk|dconf)-' "$WT_LOG" >&2; then
    wt_fail "GTK wrote warnings to standard error"
  fi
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
  local fifo
  fifo=$(mktemp -u "$WT_TMP/displayfd.XXXXXX")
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
  local ready
  ready=$(mktemp -u "$WT_TMP/wm-ready.XXXXXX")
  openbox --sm-disable --startup "touch $ready" >"$WT_TMP/openbox.log" 2>&1 &
  WT_PIDS+=($!)
  wt_until 30 test -e "$ready" || wt_fail "openbox did not start: $(cat "$WT_TMP/openbox.log")"
}

wt_start() {
  WT_STARTS=$((WT_STARTS + 1))
  local name=program
  [ "$WT_STARTS" = 1 ] || name="program-$WT_STARTS"
  WT_LOG="$WT_TMP/$name.log"
  local input="$WT_TMP/$name.in"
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

wt_program_windows() {
  test "$(xdotool search --onlyvisible --pid "$WT_PID" 2>/dev/null | wc -l)" "$@"
}

wt_wait_window() {
  wt_until "${2:-30}" wt_window_shown "$1" || wt_fail "no visible window named '$1'"
  WT_WINDOW=$(wt_visible_windows "$1" | head -n 1)
}

wt_screenshot() {
  WT_SHOT="$WT_ARTIFACTS/$1.png"
  # A window that goes away while it is read would keep import waiting.
  timeout 20 import -window "${2:-root}" "$WT_SHOT" || wt_fail "no screenshot"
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

wt_expect_pixel() {
  local colour
  colour=$(wt_pixel "$WT_SHOT" "$1" "$2")
  wt_near "$colour" "$3" "$4" "$5" || wt_fail "$6: pixel $1,$2 is $colour, not $3,$4,$5"
}

wt_count_near() {
  convert "$WT_SHOT" -crop "$1" +repage -depth 8 txt:- |
    awk -v r="$2" -v g="$3" -v b="$4" -F'[(),]' 'NR > 1 {
      d1 = $3 - r; d2 = $4 - g; d3 = $5 - b
      if (d1 * d1 <= 9 && d2 * d2 <= 9 && d3 * d3 <= 9) n++
    } END { print n + 0 }'
}

# With at least 30 % cover, as the anti-aliased strokes of coloured text on a white fill are.
wt_count_tinted() {
  convert "$WT_SHOT" -crop "$1" +repage -depth 8 txt:- |
    awk -v r="$2" -v g="$3" -v b="$4" -F'[(),]' '
      function abs(v) { return v < 0 ? -v : v }
      NR > 1 {
        k = 255 - r; p = $3
        if (255 - g > k) { k = 255 - g; p = $4 }
        if (255 - b > k) { k = 255 - b; p = $5 }
        a = (255 - p) / k
        if (a < 0.3) next
        if (abs($3 - (255 - a * (255 - r))) <= 12 && abs($4 - (255 - a * (255 - g))) <= 12 &&
            abs($5 - (255 - a * (255 - b))) <= 12) n++
      } END { print n + 0 }'
}

# Below 128 in every channel, as the strokes of dark text are.
wt_count_dark() {
  convert "$WT_SHOT" -crop "$1" +repage -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $3 < 128 && $4 < 128 && $5 < 128 { n++ } END { print n + 0 }'
}

# Above 200 in every channel, as the strokes of white text on a coloured fill are.
wt_count_light() {
  convert "$WT_SHOT" -crop "$1" +repage -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $3 > 200 && $4 > 200 && $5 > 200 { n++ } END { print n + 0 }'
}

wt_colours_in() {
  convert "$WT_SHOT" -crop "$1" +repage -format %k info:
}

# Such as a button's fill; the window is $WT_WINDOW, whose inside the screenshot shows.
wt_click_fill() {
  local box
  box=$(convert "$WT_SHOT" -crop "$1" +repage -fuzz "${6:-1%}" -fill black +opaque "rgb($2,$3,$4)" \
    -format '%@' info:)
  [[ $box =~ ^([1-9][0-9]*)x([1-9][0-9]*)\+([0-9]+)\+([0-9]+)$ ]] || wt_fail "no $5 to click"
  local width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  [[ $1 =~ \+([0-9]+)\+([0-9]+)$ ]]
  xdotool mousemove --window "$WT_WINDOW" $((BASH_REMATCH[1] + x + width / 2)) \
    $((BASH_REMATCH[2] + y + height / 2)) click 1
}

# A key pressed and released at once can fall within one frame of a program that polls its
# keys; held for a tenth of a second, every frame loop sees it.
wt_key() {
  if [ -n "${2:-}" ]; then xdotool keydown "$2"; fi
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
  if [ -n "${2:-}" ]; then xdotool keyup "$2"; fi
}

# Eight steps from the first point to the second inside $WT_WINDOW, so that the program sees
# the pointer move while the button is down.
wt_drag() {
  local step
  xdotool mousemove --window "$WT_WINDOW" "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    sleep 0.05
    xdotool mousemove --window "$WT_WINDOW" $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
  done
  sleep 0.1
  xdotool mouseup 1
}
