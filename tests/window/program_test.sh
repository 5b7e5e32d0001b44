#!/usr/bin/env bash
# Window tests of the program itself under Xvfb, and of its start-up failures without a
# display. Pixel positions assume one pixel per point (Xvfb's default) and the default window
# of 1400 x 900 points.
#   program_test.sh CASE PROGRAM UPDATE_TEST_PROGRAM UPDATE_SERVER ARTIFACT_DIR
# UPDATE_TEST_PROGRAM is the program built to send its update checks to UPDATE_SERVER.
set -euo pipefail

case_name=$1
program=$2
update_program=$3
update_server=$4
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
wt_init "$5"
source "$(dirname "${BASH_SOURCE[0]}")/program_lib.sh"

# The "Help" button at the header's right edge.
click_help() {
  wt_click_fill 200x46+1200+0 $button_fill '"Help"' 0
}

# The one default button of the Software Update window ("OK", "Close", "Exit Application"),
# whose fill at rest is near the notes' background.
click_update_button() {
  wt_click_fill 340x200+530+350 $button_fill "$1" 0
}

# The lengths of the runs of pixels of one colour down a column (1xHEIGHT+X+Y) of the last
# screenshot, one a line.
colour_runs() {
  convert "$WT_SHOT" -crop "$1" +repage -depth 8 txt:- |
    awk -v r="$2" -v g="$3" -v b="$4" -F'[(),]' 'NR > 1 {
      if ($3 == r && $4 == g && $5 == b) { n++; next }
      if (n) print n
      n = 0
    } END { if (n) print n }'
}

# help_looks SHOT "R G B" "R G B": whether, in a new screenshot SHOT, "Help" (46 x 30 pixels
# from 1340, 8) has that fill and stroke, and its text in the primary text colour.
help_looks() {
  wt_screenshot "$1" "$WT_WINDOW"
  local point
  wt_near "$(wt_pixel "$WT_SHOT" 1342 10)" $2 || return 1
  for point in "1340 23" "1385 23" "1360 8" "1360 37"; do
    wt_near "$(wt_pixel "$WT_SHOT" $point)" $3 || return 1
  done
  wt_near "$(wt_pixel "$WT_SHOT" 1339 23)" $panel_fill && [ "$(wt_count_dark 26x16+1350+15)" -gt 30 ]
}

# The column panel ends at 420 pixels: white inside, the separator line in its last column,
# the central fill right after it.
expect_column_panel_edge() {
  local y=$1
  wt_expect_pixel 418 "$y" $panel_fill "column panel"
  local edge
  edge=$(wt_pixel "$WT_SHOT" 419 "$y")
  wt_near "$edge" $panel_fill && wt_fail "no separator line at the column panel's edge"
  wt_near "$edge" $central_fill && wt_fail "the column panel ends before 420 pixels"
  wt_expect_pixel 420 "$y" $central_fill "central area right of the column panel"
}

# The header across the top: the white panel with the brand name, 46 pixels high with its
# separator line in the last row.
expect_header() {
  local width=$1
  wt_expect_pixel $((width / 2)) 20 $panel_fill "header"
  wt_near "$(wt_pixel "$WT_SHOT" $((width / 2)) 45)" $panel_fill && wt_fail "no line under the header"
  wt_expect_pixel $((width / 2)) 46 $central_fill "below the header"
  # "MORROWTIDE" in the primary text colour, and the badge's fill.
  [ "$(wt_count_dark 100x20+48+12)" -gt 100 ] || wt_fail "no product name in the header"
  [ "$(wt_count_near 50x20+140+12 224 242 254)" -gt 200 ] || wt_fail "no version badge in the header"
}

# A saved window size of 330 x 300 points, which the layout file accepts but the window system
# is kept from: the program opens at its smallest size.
save_small_layout() {
  mkdir -p "$session_dir"
  printf '{"schema_version": 1, "window_width_points": 330.0, "window_height_points": 300.0, "maximized": false}\n' >"$layout"
}

# load_at_minimum_size CSV SHOT: opens CSV in the smallest window and loads it until "Data
# ready"; the screenshots taken on the way are named after SHOT.
load_at_minimum_size() {
  open_csv "$1"
  wt_until 30 status_dot_shows_at 458 "$2-awaiting" $status_busy || wt_fail "no \"Awaiting load\""
  wt_click_fill 120x60+300+160 $accent '"Load"'
  xdotool mousemove --window "$WT_WINDOW" 300 23
  wt_until 30 status_dot_shows_at 458 "$2-ready" $status_ready || wt_fail "no \"Data ready\""
}

# The status dot: a pixel of its colour in the column through its centre, near the bottom.
expect_status_dot() {
  local height=$1
  [ "$(wt_count_near 1x80+18+$((height - 80)) "$2" "$3" "$4")" -ge 5 ] ||
    wt_fail "no status dot of colour $2,$3,$4"
}

# expect_start_failure TEXT: the program, without a display, stops at start with exit status 1
# and the line "Error: TEXT" on standard error.
expect_start_failure() {
  WT_LOG="$WT_TMP/program.log"
  local status=0
  env -u DISPLAY "$program" </dev/null 2>"$WT_LOG" || status=$?
  [ "$status" = 1 ] || wt_fail "exit status $status, not 1"
  grep -q -x -F "Error: $1" "$WT_LOG" || wt_fail "no line \"Error: $1\""
}

# expect_window_size WIDTH HEIGHT WHAT: the window's inner size.
expect_window_size() {
  local WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$WT_WINDOW")"
  [ "$WIDTH x $HEIGHT" = "$1 x $2" ] || wt_fail "$3: the window is $WIDTH x $HEIGHT, not $1 x $2"
}

# status_dot_shows_at HEIGHT SHOT R G B: as status_dot_shows, in a window HEIGHT pixels high.
status_dot_shows_at() {
  wt_screenshot "$2" "$WT_WINDOW" >/dev/null
  [ "$(wt_count_near 1x80+18+$(($1 - 80)) "$3" "$4" "$5")" -ge 5 ]
}

milliseconds() {
  echo $(($(date +%s%N) / 1000000))
}

# start_update_server DOCUMENT: the loopback server answering with DOCUMENT; the test copy of
# the program reads its address and certificate authority from the environment.
start_update_server() {
  printf '%s' "$1" >"$WT_TMP/version.json"
  local input="$WT_TMP/server.in" output="$WT_TMP/server.out"
  mkfifo "$input"
  "$update_server" "$WT_TMP/version.json" <"$input" >"$output" 2>"$WT_TMP/server.log" &
  WT_PIDS+=($!)
  exec {server_input}>"$input"
  wt_until 30 grep -q '^ca ' "$output" || wt_fail "the update server did not start"
  MORROWTIDE_TEST_UPDATE_URL=$(sed -n 's/^url //p' "$output")
  MORROWTIDE_TEST_UPDATE_CA=$(sed -n 's/^ca //p' "$output")
  export MORROWTIDE_TEST_UPDATE_URL MORROWTIDE_TEST_UPDATE_CA
}

# Release notes far longer than the Software Update window.
long_notes() {
  local i notes=""
  for i in $(seq 1 40); do notes+="Change number $i of this release.\\n"; done
  printf '%s' "$notes"
}

update_document() {
  printf '{"product": "Morrowtide", "version": "2.0.0", "download_url": "https://127.0.0.1:9/get", "release_notes": "%s", "force_update": %s}' \
    "$(long_notes)" "$1"
}

# The Software Update window, 340 x 200 in the centre of the 1400 x 900 window: its border
# runs from 530, 350 to 869, 549.
update_window_shown() {
  wt_screenshot "$1" "$WT_WINDOW" >/dev/null
  wt_near "$(wt_pixel "$WT_SHOT" 530 450)" $window_border &&
    wt_near "$(wt_pixel "$WT_SHOT" 869 450)" $window_border
}

# open_with_update FORCE SHOT: the test copy of the program, whose automatic check at start
# finds an update (mandatory when FORCE is true), with its Software Update window shown in the
# screenshot SHOT.
open_with_update() {
  start_update_server "$(update_document "$1")"
  open_program program-update-start "$update_program"
  wt_until 30 update_window_shown "$2" || wt_fail "the Software Update window did not open"
}

# click_and_look X Y SHOT: a click at X, Y of the window, then, with the pointer moved off,
# the screenshot SHOT.
click_and_look() {
  xdotool mousemove --window "$WT_WINDOW" "$1" "$2" click 1
  sleep 1
  xdotool mousemove --window "$WT_WINDOW" 700 23
  sleep 0.5
  wt_screenshot "$3" "$WT_WINDOW"
}

# Both buttons below the notes: "Download Update" filled with the accent, and the frame of
# the button under it, inside the window's bottom edge.
expect_update_buttons() {
  [ "$(wt_count_near 200x80+600+465 $accent)" -gt 1000 ] || wt_fail "\"Download Update\" is not shown"
}

# The title bar's right end: one colour without the close button, more with its cross.
title_bar_end_colours() {
  wt_colours_in 24x14+842+354
}

case $case_name in
first_start)
  open_program program-first-frame "$program"
  [ -f "$settings" ] || wt_fail "no settings.json after the first start"
  wt_expect_pixel 427 400 $central_fill "central area"
  wt_expect_pixel 1390 880 $panel_fill "status bar"
  expect_column_panel_edge 400
  expect_header 1400
  expect_status_dot 900 $status_no_file
  ;;

resize_and_maximize)
  no_update_checks
  open_program program-before-resize "$program"
  xdotool windowsize --sync "$WT_WINDOW" 1000 700
  resized=$(milliseconds)
  wt_until 10 layout_has '"window_width_points": 1000(\.0)?,' || wt_fail "layout.json has no new width"
  saved=$(milliseconds)
  layout_has '"window_height_points": 700(\.0)?,' || wt_fail "layout.json has no new height"
  [ $((saved - resized)) -le 1000 ] || wt_fail "layout.json followed after $((saved - resized)) ms"
  wt_screenshot program-resized "$WT_WINDOW"
  expect_column_panel_edge 300
  expect_header 1000
  expect_status_dot 700 $status_no_file
  # Openbox's window menu (Alt+Space) opens at the frame's top-left corner; "Maximize" is
  # its seventh entry.
  eval "$(xdotool getwindowgeometry --shell "$WT_WINDOW")"
  xdotool key alt+space
  sleep 0.5
  xdotool mousemove $((X + 54)) $((Y + 102)) click 1
  wt_until 10 layout_has '"maximized": true' || wt_fail "the maximized window was not saved"
  wt_screenshot program-maximized "$WT_WINDOW"
  expect_column_panel_edge 300
  ;;

close_saves_layout)
  no_update_checks
  open_program program-before-close "$program"
  [ ! -e "$layout" ] || wt_fail "layout.json was written before anything changed"
  xdotool key alt+F4
  wt_wait_exit 5
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after closing"
  layout_has '"window_width_points": 1400(\.0)?,' || wt_fail "no layout.json written on closing"
  ;;

about_window)
  no_update_checks
  open_program program-before-about "$program"
  before=$WT_SHOT
  # The menu opens below "Help"; "About Morrowtide" is its second entry.
  click_help
  sleep 1
  wt_screenshot program-help-menu "$WT_WINDOW"
  click_and_look 1300 104 program-about
  # 320 x 220 in the centre of the 1400 x 900 window: its border runs from 540, 340 to
  # 859, 559, and what lies around it is as it was.
  for point in "540 450" "859 450" "700 340" "700 559"; do
    wt_expect_pixel $point $window_border "About window edge"
  done
  for point in "539 450" "860 450" "700 339" "700 560"; do
    set -- $point
    [ "$(wt_pixel "$WT_SHOT" "$1" "$2")" = "$(wt_pixel "$before" "$1" "$2")" ] ||
      wt_fail "the About window reaches $1,$2"
  done
  # The maker's link in its red.
  [ "$(wt_count_tinted 200x24+600+515 185 28 28)" -gt 40 ] || wt_fail "no maker link"
  # Its title-bar close button clears the window.
  click_and_look 842 352 program-about-closed
  [ "$(wt_pixel "$WT_SHOT" 540 450)" = "$(wt_pixel "$before" 540 450)" ] ||
    wt_fail "the About window stayed open"
  ;;

button_states)
  no_update_checks
  open_program program-buttons "$program"
  wt_until 10 help_looks program-button-at-rest "$button_fill" "$button_stroke" ||
    wt_fail "\"Help\" at rest does not look so"
  xdotool mousemove --window "$WT_WINDOW" 1344 12
  wt_until 10 help_looks program-button-hovered "$hovered_fill" "$hovered_stroke" ||
    wt_fail "\"Help\" hovered does not look so"
  xdotool mousedown 1
  wt_until 10 help_looks program-button-pressed "$pressed_fill" "$pressed_stroke" ||
    wt_fail "\"Help\" pressed does not look so"
  # Released over the button, the press opens the menu, whose two entries are buttons 30
  # pixels high: 28 rows of fill between their strokes.
  xdotool mouseup 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 300
  help_entries_shown() {
    wt_screenshot program-help-entries "$WT_WINDOW"
    [ "$(colour_runs 1x100+1370+40 $button_fill | tr '\n' ' ')" = "28 28 " ]
  }
  wt_until 10 help_entries_shown || wt_fail "the Help menu's entries are not two buttons 30 pixels high"
  ;;

mandatory_update)
  open_with_update true program-update-mandatory
  [ "$(title_bar_end_colours)" = 1 ] || wt_fail "a mandatory update's window has a close button"
  expect_update_buttons
  click_update_button '"Exit Application"'
  wt_wait_exit 10
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after \"Exit Application\""
  layout_has '"window_width_points": 1400(\.0)?,' || wt_fail "no layout.json written on exit"
  ;;

optional_update)
  open_with_update false program-update-optional
  [ "$(title_bar_end_colours)" -gt 1 ] || wt_fail "an optional update's window has no close button"
  expect_update_buttons
  click_and_look 852 362 program-update-closed
  [ "$(wt_pixel "$WT_SHOT" 530 450)" = "$(wt_pixel "$WT_SHOT" 529 450)" ] ||
    wt_fail "the Software Update window stayed open"
  wt_running || wt_fail "closing the Software Update window ended the program"
  ;;

manual_checks)
  no_update_checks
  start_update_server '{"product": "Morrowtide", "version": "1.0.0", "download_url": "https://127.0.0.1:9/get"}'
  open_program program-before-checks "$update_program"
  # "Check for Updates", the menu's first entry, with the server's answer in each state.
  check_for_updates() {
    wt_screenshot program-before-check "$WT_WINDOW"
    click_help
    sleep 1
    xdotool mousemove --window "$WT_WINDOW" 1300 60 click 1
    xdotool mousemove --window "$WT_WINDOW" 700 23
  }
  check_for_updates
  wt_until 30 update_window_shown program-update-up-to-date || wt_fail "no window after the check"
  sleep 0.5
  wt_screenshot program-update-up-to-date "$WT_WINDOW"
  [ "$(wt_count_tinted 340x40+530+380 5 150 105)" -gt 40 ] || wt_fail "no \"You're Up to Date!\""
  click_update_button '"OK"'
  sleep 1
  update_window_shown program-update-dismissed && wt_fail "\"OK\" left the window open"

  printf 'not a version document' >"$WT_TMP/version.json"
  check_for_updates
  wt_until 30 update_window_shown program-update-failed || wt_fail "no window after the check"
  sleep 0.5
  wt_screenshot program-update-failed "$WT_WINDOW"
  [ "$(wt_count_tinted 340x40+530+380 220 38 38)" -gt 40 ] || wt_fail "no \"Update Check Failed\""
  click_update_button '"Close"'
  sleep 1
  update_window_shown program-update-dismissed && wt_fail "\"Close\" left the window open"

  # No answer: the window stays in its checking state, and its spinner turns by itself.
  rm "$WT_TMP/version.json"
  check_for_updates
  wt_until 30 update_window_shown program-update-checking || wt_fail "no window for the check"
  sleep 0.5
  wt_screenshot program-update-checking "$WT_WINDOW"
  first=$WT_SHOT
  sleep 0.3
  wt_screenshot program-update-checking-later "$WT_WINDOW"
  [ "$(convert "$first" "$WT_SHOT" -crop 40x40+680+385 +repage -compose difference -composite \
    -format '%[fx:maxima.r+maxima.g+maxima.b]' info:)" != 0 ] || wt_fail "the spinner stood still"
  xdotool mousemove --window "$WT_WINDOW" 852 362 click 1
  sleep 1
  update_window_shown program-update-dismissed && wt_fail "the close button left the window open"
  ;;

ready_state)
  no_update_checks
  mkdir -p "$WT_TMP/data"
  printf 'time_ms,value\n1700000000000,1.5\n1700000001000,2.5\n' >"$WT_TMP/data/a.csv"
  open_program program-before-open "$program"
  open_csv "$WT_TMP/data/a.csv"
  wt_until 30 status_dot_shows program-awaiting-load $status_busy || wt_fail "no \"Awaiting load\""
  # "Load", filled with the accent, right of the time axis.
  wt_click_fill 120x60+300+160 $accent '"Load"'
  xdotool mousemove --window "$WT_WINDOW" 700 23
  wt_until 30 status_dot_shows program-ready $status_ready || wt_fail "no \"Data ready\""
  # The summary at the right end of the status line.
  [ "$(wt_count_tinted 200x20+1186+868 100 116 139)" -gt 30 ] || wt_fail "no summary at the right"
  ;;

minimum_size)
  # A saved size the layout file accepts but the window system is kept from: the window opens
  # at the smallest size, 722 x 458, and cannot be made smaller.
  no_update_checks
  mkdir -p "$session_dir" "$WT_TMP/data"
  save_small_layout
  printf 'time_ms,value\n1700000000000,1.5\n1700000001000,2.5\n' \
    >"$WT_TMP/data/measurements-of-the-northern-station-in-winter.csv"
  open_program program-minimum-start "$program"
  expect_window_size 722 458 "at start"
  xdotool windowsize "$WT_WINDOW" 400 300
  sleep 1
  expect_window_size 722 458 "after an attempt to make it smaller"
  load_at_minimum_size "$WT_TMP/data/measurements-of-the-northern-station-in-winter.csv" program-minimum
  # The chart toolbar scrolls sideways: its scroll bar runs below the buttons. At its right
  # end the last control, the "Data View" toggle, ends at the strip's right margin.
  xdotool mousemove --window "$WT_WINDOW" 694 96 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 300 23
  sleep 0.5
  wt_screenshot program-minimum-toolbar-scrolled "$WT_WINDOW"
  xdotool mousemove --window "$WT_WINDOW" 650 74 click 1
  xdotool mousemove --window "$WT_WINDOW" 300 23
  data_view_open() {
    wt_screenshot program-minimum-data-view "$WT_WINDOW"
    wt_near "$(wt_pixel "$WT_SHOT" 650 66)" $active_fill
  }
  wt_until 10 data_view_open || wt_fail "the \"Data View\" toggle did not open the Data View"
  # The Data View's range row scrolls sideways too; at its right end "Load Range" shows, and
  # a click on it lists the rows of the range in its fields: the table's header appears.
  xdotool mousemove --window "$WT_WINDOW" 690 297 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 300 23
  sleep 0.5
  wt_screenshot program-minimum-range-scrolled "$WT_WINDOW"
  [ "$(wt_count_near 240x16+446+320 $button_fill)" -lt 100 ] || wt_fail "a table before \"Load Range\""
  wt_click_fill 250x30+446+257 $button_fill '"Load Range"' 0
  xdotool mousemove --window "$WT_WINDOW" 300 23
  table_shown() {
    wt_screenshot program-minimum-load-range "$WT_WINDOW"
    [ "$(wt_count_near 240x16+446+320 $button_fill)" -gt 2000 ]
  }
  wt_until 10 table_shown || wt_fail "\"Load Range\" was not reached"
  wt_no_gtk_warnings
  ;;

minimum_size_panels)
  # At the smallest size with the Data View open over stacked charts of a day's rows, whose
  # time-axis labels lie at the Data View's bottom edge: nothing of the charts shows below it.
  no_update_checks
  mkdir -p "$session_dir" "$WT_TMP/data"
  save_small_layout
  awk 'BEGIN { print "time_ms,pressure"
    for (i = 0; i < 2000; i++) printf "%.0f,%.2f\n", 1700000000000 + i * 43200, 1012.6 + 0.8 * (i % 97) / 96 }' \
    >"$WT_TMP/data/pressure.csv"
  open_program program-panels-start "$program"
  expect_window_size 722 458 "at start"
  load_at_minimum_size "$WT_TMP/data/pressure.csv" program-panels
  # The toolbar scrolled to its right end shows "Vertical" and the "Data View" toggle.
  xdotool mousemove --window "$WT_WINDOW" 694 96 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 470 74 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 650 74 click 1
  xdotool mousemove --window "$WT_WINDOW" 300 23
  data_view_open() {
    wt_screenshot program-panels-data-view "$WT_WINDOW"
    wt_near "$(wt_pixel "$WT_SHOT" 650 66)" $active_fill && wt_near "$(wt_pixel "$WT_SHOT" 470 66)" $active_fill
  }
  wt_until 10 data_view_open || wt_fail "no stacked charts under the Data View"
  # The Data View's bottom edge: the last row of its border's colour in a column through it.
  edge=$(convert "$WT_SHOT" -crop 1x60+440+380 +repage -depth 8 txt:- |
    awk -F'[(),:]' 'NR > 1 && $4 == 173 && $5 == 186 && $6 == 192 { last = $2 } END { print last + 380 }')
  [ "$edge" -gt 380 ] || wt_fail "no bottom edge of the Data View"
  # Above the edge the Data View's white, below it to the status bar the central fill only.
  wt_expect_pixel 440 $((edge - 2)) $panel_fill "inside the Data View"
  rows=$((414 - edge - 1))
  [ "$(wt_count_near 272x$rows+436+$((edge + 1)) $central_fill)" = $((272 * rows)) ] ||
    wt_fail "the charts show below the Data View's edge at row $edge"
  ;;

idle_window)
  no_update_checks
  open_program program-idle "$program"
  # Frame statistics are logged with a frame at least a second after the last ones, so at
  # least once a second while frames are drawn, and never when none are. The pointer moving
  # over the window a second after the start draws frames that log them.
  sleep 1.5
  xdotool mousemove --window "$WT_WINDOW" 600 300 mousemove --window "$WT_WINDOW" 620 320
  wt_until 10 wt_has_line 'ui_frame_stats' || wt_fail "no frame statistics"
  sleep 1
  before=$(wt_count 'ui_frame_stats')
  sleep 3
  [ "$(wt_count 'ui_frame_stats')" = "$before" ] || wt_fail "the idle window kept drawing"
  ;;

blocked_settings)
  # A directory where the settings' temporary file goes: the settings cannot be written
  # back, whoever runs the test.
  mkdir -p "$config_dir/settings.json.tmp"
  expect_start_failure "create temporary JSON: $config_dir/settings.json.tmp: Is a directory (os error 21)"
  ;;

unwritable_config)
  mkdir -p "$(dirname "$config_dir")"
  printf 'not a directory' >"$config_dir"
  expect_start_failure "create JSON parent directory: $config_dir: Not a directory (os error 20)"
  ;;

uncreatable_logs)
  # A file where the data directory's parent should be.
  mkdir -p "$HOME/.local/share/Lumen-Oak"
  printf 'not a directory' >"$HOME/.local/share/Lumen-Oak/Morrowtide"
  expect_start_failure "create application log directory: $HOME/.local/share/Lumen-Oak/Morrowtide/data/logs: Not a directory (os error 20)"
  ;;

fifo_settings)
  # A named pipe where "settings.json" should be: the window opens with the defaults, the
  # pipe moved aside unread and a warning logged.
  mkdir -p "$config_dir"
  mkfifo "$settings"
  open_program program-fifo-settings "$program"
  [ -f "$settings" ] && [ ! -p "$settings" ] || wt_fail "settings.json was not written back"
  ls "$config_dir"/settings.json.corrupt-* >/dev/null 2>&1 || wt_fail "the pipe was not moved aside"
  grep -q -F " WARN morrowtide_demo::storage::settings: settings load failed; using defaults error=read settings JSON path=$settings" \
    "$HOME/.local/share/Lumen-Oak/Morrowtide/data/logs/warnings.log" ||
    wt_fail "no warning in warnings.log"
  ;;

no_directories)
  WT_LOG="$WT_TMP/program.log"
  status=0
  env -u DISPLAY -u HOME -u XDG_CONFIG_HOME -u XDG_DATA_HOME "$program" </dev/null \
    2>"$WT_LOG" || status=$?
  [ "$status" = 1 ] || wt_fail "exit status $status without application directories"
  head -n 1 "$WT_LOG" | grep -q -E '^Error: .*platform does not provide application directories' ||
    wt_fail "no error line"
  ;;

uncreatable_cache)
  mkdir -p "$config_dir"
  printf 'not a directory' >"$HOME/blocker"
  printf '{"schema_version": 1, "cache_root": "%s", "restore_layout": true, "check_updates": false}\n' \
    "$HOME/blocker/cache" >"$settings"
  expect_start_failure "create application directory $HOME/blocker/cache: Not a directory (os error 20)"
  ;;

no_display)
  no_update_checks
  WT_LOG="$WT_TMP/program.log"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" </dev/null 2>"$WT_LOG" || status=$?
  [ "$status" = 1 ] || wt_fail "exit status $status without a display"
  wt_has_line '^Error: .*initialise GLFW' || wt_fail "no error line"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS: $case_name"
