#!/usr/bin/env bash
# The whole road of a user through the real window: CSV files chosen in the file dialog, the
# time axis, "Load", the charts, their zoom, pan and history keys, the Data View and the
# closing of the window; and a source whose time axis does not parse. The program is
# followed through its log lines on standard error and through screenshots, which stay in
# the artifact directory.
#   e2e_test.sh CASE PROGRAM ARTIFACT_DIR
set -euo pipefail

case_name=$1
program=$2
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
wt_init "$3"
source "$(dirname "${BASH_SOURCE[0]}")/program_lib.sh"
# Plain log lines, whose fields the test reads.
export NO_COLOR=1

readonly series_colour="37 99 168"
readonly error_card_fill="254 242 242"
# The plot areas of the two charts side by side, and the X-axis labels under the first.
readonly first_plot=400x170+495+150
readonly second_plot=400x170+975+150
readonly first_axis_labels=430x30+470+326
# Inside the tool buttons, clear of their icons and labels.
readonly zoom_xy_button="448 85"
readonly pan_button="708 85"
# The icon of the next-viewport button.
readonly next_icon=20x20+786+63
readonly plain_icon="71 85 105"

# shot NAME: a screenshot of the window, named after the case and the step.
shot() {
  wt_screenshot "e2e-$case_name-$1" "$WT_WINDOW"
}

m4_results() {
  wt_count 'stage="m4_complete"'
}

m4_results_above() {
  [ "$(m4_results)" -gt "$1" ]
}

# The M4 worker's result count stays the same for a second.
m4_results_settled() {
  local before
  before=$(m4_results)
  sleep 1
  [ "$(m4_results)" = "$before" ]
}

# Sets view_start and view_end to the chart view of the newest query line.
read_last_view() {
  local line
  line=$(grep -E 'stage="(duckdb_query_complete|viewport_buffer_hit)"' "$WT_LOG" | tail -n 1)
  [[ $line =~ viewport_min_ms=(-?[0-9]+)\ viewport_max_ms=(-?[0-9]+) ]] ||
    wt_fail "no chart view in the log"
  view_start=${BASH_REMATCH[1]}
  view_end=${BASH_REMATCH[2]}
}

# How many pixels inside GEOMETRY differ between the last screenshot and FILE.
changed_pixels() {
  convert "$WT_SHOT" -crop "$1" +repage "$WT_TMP/now.png"
  convert "$2" -crop "$1" +repage "$WT_TMP/before.png"
  compare -metric AE "$WT_TMP/now.png" "$WT_TMP/before.png" null: 2>&1 || true
}

# The status message is "Ready": text right after the separator of "Data ready", and none
# further on.
status_reads_ready() {
  wt_screenshot "e2e-$case_name-07-ready" "$WT_WINDOW"
  [ "$(wt_count_tinted 50x20+105+868 100 116 139)" -gt 40 ] &&
    [ "$(wt_count_tinted 300x20+160+868 100 116 139)" = 0 ]
}

# Both charts draw their line in the series colour inside their plot areas.
series_lines_shown() {
  [ "$(wt_count_near $first_plot $series_colour)" -ge 60 ] &&
    [ "$(wt_count_near $second_plot $series_colour)" -ge 60 ]
}

expect_series_lines() {
  series_lines_shown || wt_fail "$1: the charts show no lines"
}

# chart_step NAME BEFORE: after a key or a drag, the answer of the charts: at least one new
# M4 result beyond BEFORE, then quiet (a pan asks for a view in every frame it moves), the
# screenshot NAME with both lines, and X-axis labels that differ from the previous step's.
# Sets view_start and view_end to the view last queried.
chart_step() {
  local previous=$WT_SHOT
  xdotool mousemove --window "$WT_WINDOW" 700 23
  wt_until 30 m4_results_above "$2" || wt_fail "$1: no new chart query"
  wt_until 30 m4_results_settled || wt_fail "$1: the chart queries went on"
  read_last_view
  shot "$1"
  expect_series_lines "$1"
  [ "$(changed_pixels $first_axis_labels "$previous")" -gt 50 ] ||
    wt_fail "$1: the time axis looks as before"
  echo "$1: view $view_start .. $view_end"
}

# expect_view NAME START END: the view last queried.
expect_view() {
  [ "$view_start $view_end" = "$2 $3" ] ||
    wt_fail "$1: view $view_start .. $view_end, not $2 .. $3"
}

# expect_tool NAME "X Y": of the "Zoom XY" and the pan buttons, the one at X, Y is shown
# active and the other not; with "none" neither is.
expect_tool() {
  local x y
  for button in "$zoom_xy_button" "$pan_button"; do
    read -r x y <<<"$button"
    if [ "$button" = "$2" ]; then
      wt_expect_pixel "$x" "$y" $active_fill "$1: the active tool button"
    else
      wt_expect_pixel "$x" "$y" $panel_fill "$1: an inactive tool button"
    fi
  done
}

# Two CSV files, the slices of one source, of 2,000 rows each, one second apart: a label,
# the time in Unix milliseconds, a sine and a saw tooth. (%.0f, as some awks print %d in
# 32 bits.)
write_slices() {
  local slice
  for slice in 0 1; do
    awk -v slice=$slice -v first="$x_min" 'BEGIN {
      print "label,time_ms,temperature,pressure"
      for (i = slice * 2000; i < (slice + 1) * 2000; i++)
        printf "run-%d,%.0f,%.3f,%.3f\n", slice, first + i * 1000, 20 + 5 * sin(i / 150), (i % 500) / 5
    }' >"$WT_TMP/slices/slice-$slice.csv"
  done
}

case $case_name in
two_slices)
  readonly x_min=1700000000000
  readonly x_max=$((x_min + 3999 * 1000))
  no_update_checks
  mkdir -p "$WT_TMP/slices"
  write_slices
  open_program "e2e-$case_name-01-start" "$program"
  open_csv_folder "$WT_TMP/slices" "e2e-$case_name-02-dialog"
  wt_until 30 status_dot_shows "e2e-$case_name-03-schema" $status_busy ||
    wt_fail "no \"Awaiting load\""
  wt_no_gtk_warnings

  # The first text column, "label", is the proposed time axis; "time_ms" is chosen in the
  # selector's list, which covers the table's header while it is open.
  xdotool mousemove --window "$WT_WINDOW" 153 192 click 1
  wt_until 10 eval 'shot 04-time-axis-list; wt_near "$(wt_pixel "$WT_SHOT" 200 242)" $panel_fill' ||
    wt_fail "the time axis list did not open"
  xdotool mousemove --window "$WT_WINDOW" 60 242 click 1
  wt_until 10 eval 'shot 05-time-axis; wt_near "$(wt_pixel "$WT_SHOT" 200 242)" 241 245 249' ||
    wt_fail "the time axis list stayed open"
  before=$(m4_results)
  wt_click_fill 120x60+300+160 $accent '"Load"'
  wt_wait_line 'stage="build_start" slice_count=2 .* x_column=time_ms '
  wt_wait_line 'stage="build_complete" rows=4000 .* series=2 '
  wt_until 30 status_dot_shows "e2e-$case_name-06-data-ready" $status_ready || wt_fail "no \"Data ready\""
  # The first chart query covers the whole time axis.
  wt_until 30 m4_results_above "$before" || wt_fail "no chart query after the load"
  read_last_view
  expect_view loaded $x_min $x_max
  wt_until 30 status_reads_ready || wt_fail "the status message is not \"Ready\""
  expect_series_lines charts
  # "slice-0.csv (+1 files)  ·  4000 rows ..." at the right of the status line.
  [ "$(wt_count_tinted 380x20+1010+868 100 116 139)" -gt 60 ] || wt_fail "no summary at the right"

  # S, then a box from a quarter to three fifths of the first chart's width.
  wt_key s
  before=$(m4_results)
  wt_drag 600 170 750 300
  chart_step 08-box-zoom "$before"
  expect_tool box-zoom "$zoom_xy_button"
  span=$((x_max - x_min))
  for edge in "$view_start 600" "$view_end 750"; do
    read -r value x <<<"$edge"
    expected=$((x_min + span * (x - 491) / 409))
    [ $((value > expected ? value - expected : expected - value)) -lt $((span / 50)) ] ||
      wt_fail "the box zoom's edge at pixel $x gave $value, not about $expected"
  done

  # Plus halves the view around its centre; Minus doubles it again.
  width=$((view_end - view_start))
  start=$view_start
  before=$(m4_results)
  wt_key plus
  chart_step 09-zoom-in "$before"
  expect_view plus $(((4 * start + width + 2) / 4)) $(((4 * start + 3 * width + 2) / 4))
  width=$((view_end - view_start))
  start=$view_start
  before=$(m4_results)
  wt_key minus
  chart_step 10-zoom-out "$before"
  expect_view minus $(((2 * start - width + 1) / 2)) $(((2 * start + 3 * width + 1) / 2))

  # H, then a drag to the left: later times, the same width. The pan asks for a view in
  # every frame in which it moves.
  unpanned_start=$view_start
  width=$((view_end - view_start))
  wt_key h
  before=$(m4_results)
  wt_drag 750 230 600 230
  chart_step 11-pan "$before"
  expect_tool pan "$pan_button"
  [ "$view_start" -gt "$unpanned_start" ] || wt_fail "the pan did not move to later times"
  [ $((view_end - view_start - width)) -ge -1 ] && [ $((view_end - view_start - width)) -le 1 ] ||
    wt_fail "the pan changed the width of the view"
  panned_start=$view_start
  panned_end=$view_end

  # Alt+Left goes back to a view the pan passed, Alt+Right forward to where it ended.
  before=$(m4_results)
  wt_key Left alt
  chart_step 12-back "$before"
  [ "$view_start" -ge "$unpanned_start" ] && [ "$view_start" -lt "$panned_start" ] ||
    wt_fail "Alt+Left went to $view_start .. $view_end, not back along the pan"
  back_start=$view_start
  back_end=$view_end
  before=$(m4_results)
  wt_key Right alt
  chart_step 13-forward "$before"
  expect_view alt-right "$panned_start" "$panned_end"
  [ "$(wt_count_near $next_icon $plain_icon)" = 0 ] ||
    wt_fail "the next-viewport button is usable with nothing ahead"

  # A right-click on the first chart steps back once, as Alt+Left did, and the next-viewport
  # button becomes usable.
  before=$(m4_results)
  xdotool mousemove --window "$WT_WINDOW" 700 230 click 3
  chart_step 14-right-click "$before"
  expect_view right-click "$back_start" "$back_end"
  [ "$(wt_count_near $next_icon $plain_icon)" -gt 0 ] ||
    wt_fail "the next-viewport button stays disabled after a right-click"

  before=$(m4_results)
  wt_key 0
  chart_step 15-full-extent "$before"
  expect_view zero $x_min $x_max

  # T, then a drag across a quarter of the first chart: the charts and the Data View take that
  # range, and the Data View's table shows its rows.
  wt_key t
  before=$(m4_results)
  wt_drag 600 230 700 230
  chart_step 16-data-view-range "$before"
  expect_tool data-view-range none
  [ "$view_start" -gt "$x_min" ] && [ "$view_end" -lt "$x_max" ] &&
    [ $((view_end - view_start)) -gt $((span / 5)) ] && [ $((view_end - view_start)) -lt $((span * 3 / 10)) ] ||
    wt_fail "the Data View range is $view_start .. $view_end"
  # The cells of the "time_ms" column hold text once the first page has come.
  table_rows_shown() {
    shot 17-data-view
    [ "$(convert "$WT_SHOT" -crop 150x140+700+695 +repage -depth 8 txt:- |
      awk -F'[(),]' 'NR > 1 && $3 < 160 && $4 < 160 && $5 < 180 { n++ } END { print n + 0 }')" -gt 200 ]
  }
  wt_until 30 table_rows_shown || wt_fail "the Data View shows no rows"
  wt_expect_pixel 1368 84 $active_fill "the \"Data View\" toggle"

  # Its grip dragged up by 60 pixels makes the Data View about 60 points higher than its 280.
  wt_drag 909 578 909 518
  xdotool mousemove --window "$WT_WINDOW" 700 23
  sleep 1
  shot 18-data-view-higher
  wt_key F4 alt
  wt_wait_exit 10
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after closing"
  cp "$layout" "$WT_ARTIFACTS/e2e-$case_name-layout.json"
  for field in '"schema_version": 1,' '"window_width_points": 1400(\.0)?,' \
    '"window_height_points": 900(\.0)?,' '"maximized": false,' '"chart_grid": true,' \
    '"data_panel_height_points": 3(3[0-9]|40)(\.[0-9]+)?$'; do
    layout_has "^  $field" || wt_fail "layout.json has no line $field"
  done
  wt_has_line 'stage="ui_frame_stats"' || wt_fail "no frame statistics"
  if grep -E '^[0-9TZ:.-]+ +(WARN|ERROR) ' "$WT_LOG"; then wt_fail "warnings or errors logged"; fi
  ;;

date_time_range)
  # A source whose time axis is date-time text, one row a second from midnight on.
  readonly midnight=1704067200000
  no_update_checks
  mkdir -p "$WT_TMP/data"
  awk 'BEGIN {
    print "time,value"
    for (i = 0; i < 4000; i++)
      printf "2024-01-01 %02d:%02d:%02d,%.3f\n", int(i / 3600), int(i / 60) % 60, i % 60, sin(i / 100)
  }' >"$WT_TMP/data/times.csv"
  open_program "e2e-$case_name-01-start" "$program"
  open_csv "$WT_TMP/data/times.csv"
  wt_until 30 status_dot_shows "e2e-$case_name-02-schema" $status_busy ||
    wt_fail "no \"Awaiting load\""
  wt_no_gtk_warnings

  # The time axis list: "time", the selected entry, is written white on the selection fill.
  xdotool mousemove --window "$WT_WINDOW" 153 192 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 23
  wt_until 10 eval 'shot 03-time-axis-list; wt_near "$(wt_pixel "$WT_SHOT" 200 222)" $selection_fill' ||
    wt_fail "the selected entry of the time axis list is not on the selection fill"
  [ "$(wt_count_light 100x16+22+214)" -gt 15 ] ||
    wt_fail "the selected entry of the time axis list is not written white"
  xdotool mousemove --window "$WT_WINDOW" 60 222 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 23
  sleep 1
  shot 04-time-axis
  wt_click_fill 120x60+300+160 $accent '"Load"'
  wt_until 30 status_dot_shows "e2e-$case_name-05-ready" $status_ready || wt_fail "no \"Data ready\""
  wt_until 30 m4_results_above 0 || wt_fail "no chart query after the load"

  # The Data View, whose "From" button opens the popup of date-time fields.
  xdotool mousemove --window "$WT_WINDOW" 1340 72 click 1
  sleep 1
  xdotool mousemove --window "$WT_WINDOW" 587 636 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 23
  # Down the first column of fields and "Done", the rows between their strokes: three fields
  # 8 pixels apart, and "Done" 4 pixels below the last.
  popup_spaced() {
    shot 06-popup
    gaps=$(convert "$WT_SHOT" -crop 1x150+535+670 +repage -depth 8 txt:- | awk -F'[(),]' '
      NR > 1 && $3 == 148 && $4 == 163 && $5 == 184 {
        if (last && NR - last > 1) printf "%d ", NR - last - 1
        last = NR
      }')
    [ "$gaps" = "28 8 28 8 28 4 28 " ]
  }
  wt_until 10 popup_spaced || wt_fail "the popup's rows and \"Done\" are spaced $gaps"

  # One click on the minute field types into it; a drag on the second field moves it 10 steps
  # of 4 pixels.
  before=$(m4_results)
  xdotool mousemove --window "$WT_WINDOW" 652 731 click 1
  sleep 0.5
  xdotool type --delay 50 30
  wt_key Return
  wt_drag 735 731 775 731
  xdotool mousemove --window "$WT_WINDOW" 700 23
  sleep 1
  shot 07-fields-set
  xdotool mousemove --window "$WT_WINDOW" 518 802 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 961 636 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 23
  wt_until 30 m4_results_above "$before" || wt_fail "no chart query after \"Load Range\""
  wt_until 30 m4_results_settled || wt_fail "the chart queries went on"
  read_last_view
  expect_view load-range $((midnight + (30 * 60 + 10) * 1000)) $((midnight + 3999 * 1000))
  # The rows listed from 00:30:10 on; a click on the second selects it, and its row number
  # is written white on the selection fill.
  rows_listed() {
    shot 08-rows
    [ "$(convert "$WT_SHOT" -crop 150x60+530+690 +repage -depth 8 txt:- |
      awk -F'[(),]' 'NR > 1 && $3 < 160 && $4 < 160 && $5 < 180 { n++ } END { print n + 0 }')" -gt 100 ]
  }
  wt_until 30 rows_listed || wt_fail "the Data View lists no rows"
  xdotool mousemove --window "$WT_WINDOW" 620 729 click 1
  sleep 0.5
  xdotool mousemove --window "$WT_WINDOW" 700 23
  sleep 1
  shot 09-row-selected
  wt_expect_pixel 452 728 $selection_fill "the selected row number's fill"
  light=$(wt_count_light 34x16+452+720)
  [ "$light" -gt 15 ] && [ "$light" -lt 150 ] || wt_fail "the selected row number is not written white"
  ;;

two_windows)
  # Two windows of one user on one cache: while the first shows its dataset, the second's
  # "Load" is refused and writes nothing; once the first has closed, it loads.
  readonly datasets="$HOME/.local/share/Lumen-Oak/Morrowtide/cache/datasets"
  no_update_checks
  mkdir -p "$WT_TMP/data"
  awk 'BEGIN { print "time_ms,value"; for (i = 0; i < 20000; i++) printf "%.0f,%.3f\n", 1700000000000 + i * 1000, sin(i / 300) }' \
    >"$WT_TMP/data/first.csv"
  awk 'BEGIN { print "time_ms,level"; for (i = 0; i < 500; i++) printf "%.0f,%d\n", 1600000000000 + i * 1000, i % 50 }' \
    >"$WT_TMP/data/second.csv"

  # Each program has a display of its own; save_window and use_window switch between them.
  save_window() {
    eval "$1_display=\$DISPLAY $1_pid=\$WT_PID $1_log=\$WT_LOG $1_window=\$WT_WINDOW"
  }
  use_window() {
    eval "DISPLAY=\$$1_display WT_PID=\$$1_pid WT_LOG=\$$1_log WT_WINDOW=\$$1_window"
    export DISPLAY
  }
  dataset_files() {
    (cd "$datasets" && find . -type f -printf '%p %s\n' | sort)
  }

  open_program "e2e-$case_name-01-first" "$program"
  open_csv "$WT_TMP/data/first.csv"
  wt_until 30 status_dot_shows "e2e-$case_name-02-first-schema" $status_busy ||
    wt_fail "no \"Awaiting load\" in the first window"
  wt_click_fill 120x60+300+160 $accent '"Load"'
  wt_until 60 status_dot_shows "e2e-$case_name-03-first-ready" $status_ready ||
    wt_fail "no \"Data ready\" in the first window"
  wt_until 30 m4_results_above 0 || wt_fail "no chart in the first window"
  save_window first
  files_before=$(dataset_files)
  echo "first dataset: $files_before"
  ! grep -q ' 0$' <<<"$files_before" || wt_fail "an empty file in the first dataset"

  open_program "e2e-$case_name-04-second" "$program"
  open_csv "$WT_TMP/data/second.csv"
  wt_until 30 status_dot_shows "e2e-$case_name-05-second-schema" $status_busy ||
    wt_fail "no \"Awaiting load\" in the second window"
  wt_click_fill 120x60+300+160 $accent '"Load"'
  wt_wait_line 'ERROR .*: background task failed .* error=lock the data cache: .*/cache/datasets\.lock: held by another process$'
  wt_until 30 status_dot_shows "e2e-$case_name-06-second-refused" $status_failed ||
    wt_fail "no \"Processing failed\" in the second window"
  # The error card under "Open CSV" holds the status text.
  [ "$(wt_count_near 400x70+14+120 $error_card_fill)" -gt 5000 ] || wt_fail "no error card"
  [ "$(wt_count_dark 360x20+16+155)" -gt 100 ] || wt_fail "no status text in the error card"
  [ "$(wt_count 'stage="build_start"')" = 0 ] || wt_fail "the refused window started a build"
  save_window second
  [ "$(dataset_files)" = "$files_before" ] || wt_fail "the first dataset changed"

  # The first window still charts its dataset, then closes.
  use_window first
  before=$(m4_results)
  wt_key plus
  wt_until 30 m4_results_above "$before" || wt_fail "the first window no longer charts"
  shot 07-first-still-charts
  expect_series_lines "the first window after the refusal"
  wt_key F4 alt
  wt_wait_exit 30
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after closing the first window"

  use_window second
  # The error card has moved "Load" down.
  shot 08-second-before-load
  wt_click_fill 120x140+300+160 $accent '"Load"'
  wt_wait_line 'stage="build_complete" rows=500 '
  wt_until 30 status_dot_shows "e2e-$case_name-09-second-ready" $status_ready ||
    wt_fail "no \"Data ready\" in the second window after the first closed"
  wt_until 30 m4_results_above 0 || wt_fail "no chart in the second window"
  wt_key F4 alt
  wt_wait_exit 30
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after closing the second window"
  ;;

unparsable_time)
  no_update_checks
  mkdir -p "$WT_TMP/data"
  awk 'BEGIN { print "time,value"; for (i = 0; i < 100; i++) printf "not a time,%d\n", i }' \
    >"$WT_TMP/data/times.csv"
  open_program "e2e-$case_name-01-start" "$program"
  open_csv "$WT_TMP/data/times.csv"
  wt_until 30 status_dot_shows "e2e-$case_name-02-schema" $status_busy ||
    wt_fail "no \"Awaiting load\""
  wt_no_gtk_warnings
  wt_click_fill 120x60+300+160 $accent '"Load"'
  wt_wait_line 'ERROR .*: background task failed .* error=parse time text not a time: input contains invalid characters$'
  wt_until 30 status_dot_shows "e2e-$case_name-03-failed" $status_failed ||
    wt_fail "no \"Processing failed\""
  # The error card under "Open CSV": its fill, "Could not load data" in the error colour and
  # the status text in the primary text colour.
  [ "$(wt_count_near 400x70+14+120 $error_card_fill)" -gt 5000 ] || wt_fail "no error card"
  [ "$(convert "$WT_SHOT" -crop 200x20+16+130 +repage -depth 8 txt:- |
    awk -F'[(),]' 'NR > 1 && $3 > 180 && $4 < 150 && $5 < 150 { n++ } END { print n + 0 }')" -gt 40 ] ||
    wt_fail "no \"Could not load data\" in the error card"
  [ "$(wt_count_dark 360x20+16+155)" -gt 100 ] || wt_fail "no status text in the error card"
  for plot in $first_plot $second_plot; do
    [ "$(wt_count_near "$plot" $series_colour)" = 0 ] || wt_fail "a chart after the failure"
  done
  wt_key F4 alt
  wt_wait_exit 10
  [ "$WT_STATUS" = 0 ] || wt_fail "exit status $WT_STATUS after closing"
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
echo "PASS: $case_name"
