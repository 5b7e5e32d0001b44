#!/usr/bin/env bash
# Window tests of the GUI runner, driven through the probe program.
#   runner_test.sh CASE PROBE ARTIFACT_DIR
set -euo pipefail

case_name=$1
probe=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
wt_init "$3"

readonly fill="18,138,92"
readonly title='^Morrowtide$'

# Compares the number of frames drawn so far: frames OPERATOR NUMBER.
frames() {
  test "$(wt_count '^frame ')" "$@"
}

# The probe's window on a fresh display with a window manager, focused; its id in WT_WINDOW.
open_probe() {
  wt_start_xvfb 1280x800
  wt_start_wm
  wt_start "$probe" "$@"
  wt_wait_window "$title"
  wt_wait_line '^frame 1 '
  xdotool windowactivate --sync "$WT_WINDOW" >/dev/null 2>&1 || true
}

case $case_name in
first_frame)
  open_probe --size 640x480
  wt_wait_line '^frame 1 640x480 maximized=0$'
  wt_screenshot runner-first-frame-screen
  wt_screenshot runner-first-frame "$WT_WINDOW"
  # Corners and centre, away from the text at the top left.
  for point in "0 479" "639 0" "639 479" "200 400"; do
    set -- $point
    colour=$(wt_pixel "$WT_SHOT" "$1" "$2")
    [ "$colour" = "$fill" ] || wt_fail "pixel at $1,$2 is $colour, not the fill $fill"
  done
  # The icon drawn from its texture at half size: the sky of its top left part, and a corner
  # outside its rounded square, where the fill shows through.
  wt_near "$(wt_pixel "$WT_SHOT" 320 220)" 48 176 234 || wt_fail "icon sky is $(wt_pixel "$WT_SHOT" 320 220)"
  [ "$(wt_pixel "$WT_SHOT" 300 200)" = "$fill" ] || wt_fail "the icon's transparent corner is not"
  # RGBA 14, 165, 233, 30 over the fill: premultiplied, the colour plus 225/255 of the fill
  # (green and blue saturate); after the blend is switched back, straight alpha again.
  wt_near "$(wt_pixel "$WT_SHOT" 70 320)" 30 255 255 ||
    wt_fail "premultiplied colour is $(wt_pixel "$WT_SHOT" 70 320)"
  wt_near "$(wt_pixel "$WT_SHOT" 190 320)" 18 141 109 ||
    wt_fail "straight-alpha colour after the switch back is $(wt_pixel "$WT_SHOT" 190 320)"
  ;;

idle_then_repaint)
  open_probe
  wt_settle_frames
  settled=$WT_FRAMES
  sleep 2
  [ "$(wt_count '^frame ')" = "$settled" ] || wt_fail "an idle window kept drawing frames"
  wt_send repaint
  wt_until 10 frames -gt "$settled" || wt_fail "a repaint request from another thread drew no frame"
  wt_settle_frames
  after=$WT_FRAMES
  [ "$((after - settled))" -le 3 ] || wt_fail "one repaint request drew $((after - settled)) frames"
  ;;

repaint_after_delay)
  open_probe
  wt_settle_frames
  settled=$WT_FRAMES
  # The request draws two frames; the first asks for one more 500 ms later.
  wt_send later
  wt_wait_line '^repaint after 500 ms$'
  wt_settle_frames
  after=$WT_FRAMES
  [ "$after" = "$((settled + 3))" ] ||
    wt_fail "expected 3 frames after the request, got $((after - settled))"
  ;;

maximized)
  open_probe --maximized --size 640x480
  wt_wait_line '^frame [0-9]+ [0-9]+x[0-9]+ maximized=1$'
  eval "$(xdotool getwindowgeometry --shell "$WT_WINDOW")"
  [ "$WIDTH" -gt 1200 ] || wt_fail "maximized window is only $WIDTH pixels wide"
  wt_screenshot runner-maximized
  ;;

close_by_window_manager)
  open_probe
  xdotool key alt+F4
  wt_wait_exit 10
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after the window manager closed it"
  for line in '^app closing$' '^app closed$' '^runner returned$'; do
    wt_has_line "$line" || wt_fail "no '$line' line"
  done
  ;;

close_from_frame_hides_first)
  open_probe --slow-close 3000 --linger 2000
  xdotool key Escape
  wt_wait_line '^close requested$'
  wt_wait_line '^app closing$'
  wt_window_shown "$title" && wt_fail "the window stayed on screen while the application shut down"
  wt_has_line '^app closed$' && wt_fail "the application had finished before the check"
  wt_wait_line '^runner returned$'
  # A repaint request after GLFW has ended does nothing.
  wt_send repaint
  wt_wait_line '^repaint requested$'
  wt_wait_exit 10
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS"
  wt_has_line '^exiting$' || wt_fail "the process did not end normally"
  ;;

no_display)
  WT_LOG="$WT_TMP/program.log"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$probe" </dev/null 2>"$WT_LOG" || status=$?
  [ "$status" = 1 ] || wt_fail "exit status $status without a display"
  wt_has_line '^Error: initialise GLFW: .+' || wt_fail "no error line"
  ;;

no_opengl)
  wt_start_xvfb 800x600 -extension GLX
  WT_LOG="$WT_TMP/program.log"
  status=0
  "$probe" </dev/null 2>"$WT_LOG" || status=$?
  [ "$status" = 1 ] || wt_fail "exit status $status without OpenGL"
  wt_has_line '^Error: create a window with an OpenGL 3.2 context: .+' || wt_fail "no error line"
  ;;

file_dialog)
  mkdir -p "$WT_TMP/data"
  printf 'x,y\n1,2\n' >"$WT_TMP/data/first.csv"
  open_probe --size 640x480
  xdotool key o
  # GTK's dialog is the program's second visible window.
  wt_until 30 wt_program_windows -eq 2 || wt_fail "the file dialog did not appear"
  dialog=$(xdotool search --onlyvisible --pid "$WT_PID" | grep -v -x "$WT_WINDOW" | head -n 1)
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  wt_screenshot runner-file-dialog
  # The location field takes the path; GTK needs a moment to show it before typing. Ctrl+L
  # pressed and released at once, as quickly as keys come: its release must not reach a
  # location entry GTK has not realized yet.
  xdotool key --delay 0 ctrl+l
  sleep 1
  xdotool type --delay 20 "$WT_TMP/data/first.csv"
  sleep 0.5
  xdotool key Return
  wt_wait_line '^dialog closed$'
  wt_has_line "^picked $WT_TMP/data/first.csv\$" || wt_fail "the dialog did not return the file"
  wt_until 10 wt_program_windows -eq 1 || wt_fail "the file dialog stayed on screen"
  # Without a session bus, the dialog's settings stay in memory: nothing warns.
  sleep 1
  wt_no_gtk_warnings
  ;;

size_limits)
  # Asked for less than its smallest size, the window opens at that size, and the window
  # manager keeps it from being made smaller; larger sizes are free.
  open_probe --size 300x200 --min-size 500x400
  wt_wait_line '^frame [0-9]+ 500x400 maximized=0$'
  xdotool windowsize "$WT_WINDOW" 320 240
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$WT_WINDOW")"
  [ "$WIDTH x $HEIGHT" = "500 x 400" ] || wt_fail "the window was made $WIDTH x $HEIGHT"
  xdotool windowsize --sync "$WT_WINDOW" 700 520
  wt_wait_line '^frame [0-9]+ 700x520 maximized=0$'
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS: $case_name"
