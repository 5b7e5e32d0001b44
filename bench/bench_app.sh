#!/usr/bin/env bash
# The application benchmark: the real program under Xvfb with openbox, a private HOME and no
# update checks, on the view benchmarks' generated source of 4 float series (by default 100 M
# rows, kept in /tmp/morrowtide-bench-data-view-ROWS and written there only when missing). It
# takes about ten minutes and a few GB of disk for each cache; it runs by hand:
#
#   bench/bench_app.sh [PROGRAM [PROBE]] [--rows N] [--cpus LIST] [--artifacts DIR]
#                      [--parts LIST] [--small-rows N] [--loads N]
#   cmake --build build --target run_bench_app      (the same with the built program)
#
# PROGRAM and PROBE default to build/morrowtide and build/bench/bench_app_probe (needs Xlib
# with XTest and DAMAGE, xvfb, openbox, xdotool and imagemagick). --cpus runs everything
# under taskset on those cores. --parts names the parts to run, separated by commas (default
# all: close,main,plain,exit,loads). Screenshots, the program's logs, the frame instants and
# the figures of every action go to --artifacts (default build/bench-app-artifacts). Prints
# key=value lines.
#
# The parts, each with its own X server and temporary HOME, deleted afterwards:
#  - close: start, open the source through the file dialog, "Load", and Alt+F4 five seconds
#    into the build.
#      close_to_hidden_ms     from the Alt+F4 key until the window is off the screen
#      close_to_exit_ms       from the Alt+F4 key to the end of the process
#  - main: start, open the source, "Load", wait for the charts, stay idle, then zoom, pan
#    with the pan tool (H and a drag), step back and forth (Alt+Left, Alt+Right), reset (0),
#    zoom in down to a few thousand rows and out again.
#      first_frame_ms         from the program's start to its first frame on the screen
#      load_to_first_chart_ms from the click on "Load" to the first chart line on the screen
#      load_to_build_complete_ms, build_total_ms   the build as the program logs it
#      build_frame_*          the program's "ui_frame_stats" lines logged while building
#      rss_mib_ready          the resident memory with the data ready and the charts shown
#      idle_frames_per_s      frames presented in 5 s that start 2 s after the last input
#      zoom_to_redraw_*_ms    from a zoom key's press (Plus or Minus) to the frame that shows
#                             the zoomed data: the last change of the chart area once the
#                             program has logged stage="m4_complete" for it
#      zoom_to_first_change_*_ms  to the first change: the new range, maybe with the old data
#      zoom_to_answer_*_ms    to the timestamp of that stage="m4_complete" log line
#      pan_to_redraw_*_ms, history_to_redraw_*_ms, reset_to_redraw_*_ms   the same for pans
#                             (from the button's release), Alt+Left / Alt+Right and 0
#      query_frame_*          the "ui_frame_stats" lines logged while zooming and panning
#  - plain: the cache build of the same source through the library, without the window.
#      plain_build_ms         next to build_total_ms and load_to_first_chart_ms
#  - exit: start, open the source, "Load", the charts zoomed down to the full-resolution rows
#    and out again, the Data View (T and a drag) scrolled through a few pages, then Alt+F4
#    with no build running.
#      exit_after_use_to_hidden_ms, exit_after_use_to_exit_ms   as for close
#  - loads: a small source (--small-rows, default 2,284 rows) loaded --loads times (default
#    6) in one run of the program, each "Load" clicked once the window is idle: the first
#    build after start-up against the later ones.
#      loads_first_*_ms       the first load's figure
#      loads_later_*_p50_ms   the median of the later loads' figures
#    with the figures load_to_chart (the click's press to the first frame presented after the
#    program logged stage="m4_complete"), load_to_answer (to that log line), load_to_build_start,
#    load_to_build_complete, and the build's own build_total, build_lod_aggregate,
#    build_finalize, build_csv_read and build_base_write from its stage="build_complete" line.
#
# Frames are counted with the X DAMAGE extension on the program's window. A "ui_frame_stats"
# line covers the program's last `samples` frames; the figures of a phase use the lines whose
# frames all lie in the phase (the stats_lines and clean_stats_lines keys say how many), or
# all of the phase's lines when none is clean. Before the zooms the pointer moves over the
# header long enough that no frame of the build is left in those lines. The frame of the
# file dialog, during which the program waits in the dialog, lies before both phases.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
program=$root/build/morrowtide
probe=$root/build/bench/bench_app_probe
rows=100000000
cpus=
artifacts=$root/build/bench-app-artifacts
parts=close,main,plain,exit,loads
small_rows=2284
loads=6
phase=
csv=
positional=0
while [ $# -gt 0 ]; do
  case $1 in
  --rows) rows=$2; shift 2 ;;
  --cpus) cpus=$2; shift 2 ;;
  --artifacts) artifacts=$2; shift 2 ;;
  --parts) parts=$2; shift 2 ;;
  --small-rows) small_rows=$2; shift 2 ;;
  --loads) loads=$2; shift 2 ;;
  --phase) phase=$2; csv=$3; shift 3 ;;
  --*) echo "bench_app: unknown option $1" >&2; exit 2 ;;
  *)
    positional=$((positional + 1))
    if [ $positional = 1 ]; then program=$1; else probe=$1; fi
    shift
    ;;
  esac
done
program=$(realpath "$program")
probe=$(realpath "$probe")
artifacts=$(realpath -m "$artifacts")

now_us() {
  date +%s%6N
}

# ms_between FROM_US TO_US
ms_between() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b - a) / 1000 }'
}

# The first line of the log after AFTER_US matching REGEX: log_line_after REGEX AFTER_US
log_line_after() {
  local line stamp
  while IFS= read -r line; do
    stamp=$(date -u -d "${line%% *}" +%s%6N)
    if [ "$stamp" -ge "$2" ]; then
      echo "$line"
      return 0
    fi
  done < <(grep -E -- "$1" "$WT_LOG")
  return 1
}

# The Unix microseconds of the first log line after AFTER_US matching REGEX.
log_time_us() {
  local line
  line=$(log_line_after "$1" "${2:-0}") || return 1
  date -u -d "${line%% *}" +%s%6N
}

# A value of a key=value output: value_of FILE KEY
value_of() {
  sed -n "s/^$2=//p" "$1" | tail -n 1
}

# nearest-rank percentile P (0..1) of the numbers on standard input
percentile() {
  sort -g | awk -v p="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { print 0; exit }
    i = int(p * NR); if (i < p * NR) i++; if (i < 1) i = 1
    printf "%.1f", v[i] }'
}

############################################################################################
# The parts that run the program, each in its own shell.

run_phase() {
  source "$root/tests/window/lib.sh"
  wt_init "$artifacts/$phase"
  source "$root/tests/window/program_lib.sh"
  # Plain log lines, without terminal colours.
  export NO_COLOR=1
  # The probe takes colours as R,G,B.
  readonly series_colour="37,99,168"
  # The charts' area: right of the column panel, under the toolbar, over the status bar.
  readonly chart_area=960x700+430+110
  frame_log=
  keep_log() {
    [ "$BASHPID" = "$WT_MAIN" ] || return 0
    if [ -n "$frame_log" ]; then
      touch "$WT_TMP/frame-log-stop"
      wait "$frame_log" || true
    fi
    [ -z "$WT_LOG" ] || cp "$WT_LOG" "$artifacts/$phase.log"
    [ ! -f "$WT_TMP/frames" ] || cp "$WT_TMP/frames" "$artifacts/$phase-frames.txt"
  }
  trap 'keep_log; wt_cleanup' EXIT

  no_update_checks
  wt_start_xvfb 1600x1000
  wt_start_wm

  # The probe looks for the first frame from before the start: the central fill and the
  # column panel's white beside it.
  "$probe" first-frame Morrowtide 60 "427,400,${central_fill// /,}" "418,400,${panel_fill// /,}" \
    >"$WT_TMP/first-frame" &
  local first_probe=$!
  local start_us
  start_us=$(now_us)
  wt_start "$program"
  wait "$first_probe" || wt_fail "no first frame"
  WT_WINDOW=$(value_of "$WT_TMP/first-frame" window)
  echo "first_frame_ms=$(ms_between "$start_us" "$(value_of "$WT_TMP/first-frame" seen_us)")"

  "$probe" frame-log "$WT_WINDOW" "$WT_TMP/frame-log-stop" >"$WT_TMP/frames" &
  frame_log=$!
  xdotool windowactivate --sync "$WT_WINDOW" >/dev/null 2>&1 || true
  rest_pointer
  open_source
  case $phase in
  close) close_phase ;;
  main) main_phase ;;
  exit) exit_phase ;;
  loads) loads_phase ;;
  esac
}

rest_pointer() {
  # The header, where nothing reacts to the pointer.
  xdotool mousemove --window "$WT_WINDOW" 700 23
}

# The source chosen in the file dialog; the status dot, near the bottom of the status bar's
# left end, then turns orange for "Awaiting load".
open_source() {
  open_csv "$csv"
  "$probe" wait-colour "$WT_WINDOW" 1x80+18+820 "${status_busy// /,}" 5 60 >/dev/null ||
    wt_fail "no \"Awaiting load\""
  wt_screenshot awaiting-load "$WT_WINDOW"
  xdotool windowactivate --sync "$WT_WINDOW" >/dev/null 2>&1 || true
  rest_pointer
}

# Sets LOAD_X and LOAD_Y to the middle of "Load", filled with the accent right of the time
# axis in the column panel.
find_load() {
  "$probe" wait-colour "$WT_WINDOW" 120x60+300+160 "${accent// /,}" 200 10 >"$WT_TMP/load-button" ||
    wt_fail "no \"Load\""
  LOAD_X=$(value_of "$WT_TMP/load-button" x)
  LOAD_Y=$(value_of "$WT_TMP/load-button" y)
}

close_phase() {
  find_load
  xdotool mousemove --window "$WT_WINDOW" "$LOAD_X" "$LOAD_Y" click 1
  rest_pointer
  wt_wait_line 'stage="build_start"' 60
  sleep 5
  # A small source may be built before: the close then measures a ready window.
  local during=1
  wt_has_line 'stage="build_complete"' && during=0
  measure_close close
  echo "close_during_build=$during"
}

# measure_close PREFIX: Alt+F4, then PREFIX_to_hidden_ms until the window is off the screen
# and PREFIX_to_exit_ms until the process has ended.
measure_close() {
  # Openbox closes the window on Alt+F4 as its own close button does.
  local closed_us exited_us
  "$probe" wait-unmapped "$WT_WINDOW" 60 >"$WT_TMP/unmapped" &
  local unmapped=$!
  closed_us=$(now_us)
  xdotool key alt+F4
  (sleep 60 && kill -9 "$WT_PID" 2>/dev/null) &
  local watchdog=$!
  WT_STATUS=0
  wait "$WT_PID" || WT_STATUS=$?
  exited_us=$(now_us)
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  wait "$unmapped" || wt_fail "the window stayed on the screen"
  echo "${1}_to_hidden_ms=$(ms_between "$closed_us" "$(value_of "$WT_TMP/unmapped" gone_us)")"
  echo "${1}_to_exit_ms=$(ms_between "$closed_us" "$exited_us")"
  echo "${1}_exit_status=$WT_STATUS"
}

rss_mib() {
  awk -v key="$1:" '$1 == key { printf "%.0f", $2 / 1024 }' "/proc/$WT_PID/status"
}

# Waits until no frame has been presented for SECONDS.
wait_no_frames() {
  local seconds=$1 before after
  after=$(wc -l <"$WT_TMP/frames")
  while :; do
    before=$after
    sleep "$seconds"
    after=$(wc -l <"$WT_TMP/frames")
    [ "$after" != "$before" ] || break
  done
}

# phase_stats PREFIX FROM_US TO_US: the frame figures of a phase as PREFIX_key=value.
phase_stats() {
  "$probe" frame-stats "$WT_LOG" "$WT_TMP/frames" "$2" "$3" | sed "s/^/$1_/"
}

# act KIND ACTION: one measured action; its figures go to $WT_TMP/acts as "KIND key=value".
act() {
  "$probe" act "$WT_WINDOW" "$chart_area" "$WT_LOG" 400 "$2" >"$WT_TMP/act" ||
    wt_fail "no answer to $2"
  sed "s/^/$1 /" "$WT_TMP/act" >>"$WT_TMP/acts"
}

# The p50 and p95 of one figure of one kind of action: figures KIND KEY NAME
figures() {
  local values
  values=$(awk -v kind="$1" -v key="$2" '$1 == kind && index($2, key "=") == 1 {
    print substr($2, length(key) + 2) }' "$WT_TMP/acts")
  echo "${3}_p50_ms=$(percentile 0.5 <<<"$values")"
  echo "${3}_p95_ms=$(percentile 0.95 <<<"$values")"
  echo "${3}_count=$(grep -c . <<<"$values" || true)"
}

main_phase() {
  find_load
  "$probe" wait-colour "$WT_WINDOW" "$chart_area" "$series_colour" 400 1800 "$LOAD_X,$LOAD_Y" \
    >"$WT_TMP/load" || wt_fail "no chart after \"Load\""
  rest_pointer
  local click_us input_us
  click_us=$(value_of "$WT_TMP/load" start_us)
  input_us=$(now_us)
  echo "load_to_first_chart_ms=$(value_of "$WT_TMP/load" elapsed_ms)"
  wt_screenshot first-chart "$WT_WINDOW"

  local build_start_us build_done_us
  build_start_us=$(log_time_us 'stage="build_start"' "$click_us") || wt_fail "no build_start"
  build_done_us=$(log_time_us 'stage="build_complete"' "$click_us") || wt_fail "no build_complete"
  echo "load_to_build_complete_ms=$(ms_between "$click_us" "$build_done_us")"
  echo "build_total_ms=$(grep 'stage="build_complete"' "$WT_LOG" | tail -n 1 |
    sed -n 's/.* total_ms=\([0-9.]*\).*/\1/p' | xargs printf '%.1f')"
  phase_stats build "$build_start_us" "$build_done_us"

  # Idle: frames in 5 s that start 2 s after the last input.
  sleep 2
  wait_no_frames 1
  echo "rss_mib_ready=$(rss_mib VmRSS)"
  local idle_from idle_to
  idle_from=$((input_us + 2000000))
  while [ "$(now_us)" -lt "$idle_from" ]; do sleep 0.1; done
  sleep 5
  idle_to=$(now_us)
  echo "idle_frames_per_s=$("$probe" frame-stats "$WT_LOG" "$WT_TMP/frames" "$idle_from" \
    "$idle_to" | sed -n 's/^frames_per_s=//p')"

  # Ready-state frames that push the build's frames out of the frame statistics.
  local i
  for i in $(seq 1 100); do
    xdotool mousemove --window "$WT_WINDOW" $((600 + i % 2 * 20)) 23
    sleep 0.02
  done
  rest_pointer
  wait_no_frames 1

  local query_from query_to
  query_from=$(now_us)
  : >"$WT_TMP/acts"
  for i in 1 2 3 4 5 6; do act zoom key:equal; done
  wt_key h
  for i in 1 2 3 4; do
    act pan drag:850,250,650,250,10
    rest_pointer
    act pan drag:650,250,850,250,10
    rest_pointer
  done
  for i in 1 2; do act zoom key:minus; done
  for i in 1 2 3; do act history key:alt+Left; done
  for i in 1 2; do act history key:alt+Right; done
  act reset key:0
  # Down to a few thousand rows, read from the full-resolution rows, and back out.
  for i in $(seq 1 16); do act zoom key:equal; done
  act pan drag:850,250,650,250,10
  rest_pointer
  for i in $(seq 1 6); do act zoom key:minus; done
  query_to=$(now_us)
  wt_screenshot after-queries "$WT_WINDOW"
  figures zoom last_change_ms zoom_to_redraw
  figures zoom answer_logged_ms zoom_to_answer
  figures zoom first_change_ms zoom_to_first_change
  figures pan last_change_ms pan_to_redraw
  figures history last_change_ms history_to_redraw
  figures reset last_change_ms reset_to_redraw
  # Between the actions the window is idle: the longest gap between frames says nothing here.
  phase_stats query "$query_from" "$query_to" | grep -v '^query_frame_gap_max_ms='
  echo "rss_mib_after_queries=$(rss_mib VmRSS)"
  echo "rss_mib_peak=$(rss_mib VmHWM)"
  cp "$WT_TMP/acts" "$artifacts/main-actions.txt"
}

# A session of use, then the window closed with no build running: the charts zoomed down to
# the full-resolution rows and out again, the Data View over a part of the data (T and a drag
# across the first chart) and its table scrolled through a few pages.
exit_phase() {
  find_load
  "$probe" wait-colour "$WT_WINDOW" "$chart_area" "$series_colour" 400 1800 "$LOAD_X,$LOAD_Y" \
    >/dev/null || wt_fail "no chart after \"Load\""
  rest_pointer
  wait_no_frames 1
  : >"$WT_TMP/acts"
  local i
  for i in $(seq 1 14); do act zoom key:equal; done
  for i in $(seq 1 4); do act zoom key:minus; done
  wt_key t
  act data-view drag:600,250,700,250,10
  rest_pointer
  wait_no_frames 2
  # The wheel over the table's rows.
  for i in $(seq 1 12); do
    xdotool mousemove --window "$WT_WINDOW" 700 760 click --repeat 10 --delay 10 5
    sleep 0.3
  done
  rest_pointer
  wait_no_frames 2
  wt_screenshot data-view "$WT_WINDOW"
  echo "exit_rss_mib_data_view=$(rss_mib VmRSS)"
  measure_close exit_after_use
}

# The number of a log line's field: log_field LINE KEY
log_field() {
  sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"
}

# "Load" clicked again and again on the small source, each time after the window has gone
# idle; the first build is the first after start-up.
loads_phase() {
  find_load
  : >"$WT_TMP/acts"
  local i trigger done_line answer
  for i in $(seq 1 "$loads"); do
    act load "click:$LOAD_X,$LOAD_Y"
    rest_pointer
    trigger=$(value_of "$WT_TMP/act" trigger_us)
    done_line=$(log_line_after 'stage="build_complete"' "$trigger") || wt_fail "no build_complete"
    answer=$(log_time_us 'stage="m4_complete"' "$trigger") || wt_fail "no m4_complete"
    {
      # The chart shows the new data in the first frame presented after the answer.
      echo "load chart_frame_ms=$(ms_between "$trigger" \
        "$(awk -v after="$answer" '$1 >= after { print; exit }' "$WT_TMP/frames")")"
      echo "load build_start_ms=$(ms_between "$trigger" \
        "$(log_time_us 'stage="build_start"' "$trigger")")"
      echo "load build_complete_ms=$(ms_between "$trigger" \
        "$(log_time_us 'stage="build_complete"' "$trigger")")"
      local key
      for key in total_ms lod_aggregate_ms finalize_ms csv_read_ms base_write_ms; do
        echo "load build_$key=$(log_field "$done_line" "$key")"
      done
    } >>"$WT_TMP/acts"
    wait_no_frames 1
  done
  cp "$WT_TMP/acts" "$artifacts/loads-actions.txt"
  wt_screenshot loads-chart "$WT_WINDOW"
  # The first load's figures and the median of the later loads'.
  local pair values
  for pair in chart_frame_ms:load_to_chart answer_logged_ms:load_to_answer \
    build_start_ms:load_to_build_start build_complete_ms:load_to_build_complete \
    build_total_ms:build_total build_lod_aggregate_ms:build_lod_aggregate \
    build_finalize_ms:build_finalize build_csv_read_ms:build_csv_read \
    build_base_write_ms:build_base_write; do
    values=$(awk -v key="${pair%%:*}" '$1 == "load" && index($2, key "=") == 1 {
      print substr($2, length(key) + 2) }' "$WT_TMP/acts")
    echo "loads_first_${pair#*:}_ms=$(head -n 1 <<<"$values")"
    echo "loads_later_${pair#*:}_p50_ms=$(tail -n +2 <<<"$values" | percentile 0.5)"
  done
}

if [ -n "$phase" ]; then
  run_phase
  exit 0
fi

############################################################################################
# The whole benchmark.

if [ -n "$cpus" ] && [ -z "${BENCH_APP_CPUS:-}" ]; then
  export BENCH_APP_CPUS=$cpus
  exec taskset -c "$cpus" bash "$0" "$program" "$probe" --rows "$rows" --artifacts "$artifacts" \
    --parts "$parts" --small-rows "$small_rows" --loads "$loads"
fi
[ -x "$program" ] || { echo "bench_app: no program at $program" >&2; exit 1; }
[ -x "$probe" ] || { echo "bench_app: no probe at $probe" >&2; exit 1; }
mkdir -p "$artifacts"

has_part() {
  [[ ,$parts, == *,$1,* ]]
}

# source_of ROWS: the generated source of ROWS rows, written when missing.
source_of() {
  local dir=/tmp/morrowtide-bench-data-view-$1
  if [ ! -e "$dir/source-ready" ]; then
    mkdir -p "$dir"
    "$probe" write-source "$dir/source.csv" "$1" >/dev/null
    touch "$dir/source-ready"
  fi
  echo "$dir/source.csv"
}

echo "cpus=${BENCH_APP_CPUS:-all}"
cjk=0
for font in /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
  /usr/share/fonts/truetype/noto/NotoSansCJK-Regular.ttc; do
  [ -e "$font" ] && cjk=1
done
echo "cjk_font=$cjk"

if has_part close || has_part main || has_part plain || has_part exit; then
  source_csv=$(source_of "$rows")
  echo "rows=$rows"
  echo "series=4"
  echo "csv_bytes=$(stat -c %s "$source_csv")"
  # The builds read the source from the page cache.
  cat "$source_csv" >/dev/null
fi
if has_part close; then
  bash "$0" "$program" "$probe" --artifacts "$artifacts" --phase close "$source_csv" |
    sed 's/^first_frame_ms=/close_run_first_frame_ms=/'
fi
if has_part main; then
  bash "$0" "$program" "$probe" --artifacts "$artifacts" --phase main "$source_csv"
fi
if has_part exit; then
  bash "$0" "$program" "$probe" --artifacts "$artifacts" --phase exit "$source_csv" |
    sed 's/^first_frame_ms=/exit_run_first_frame_ms=/'
fi
if has_part plain; then
  plain=$(mktemp -d)
  "$probe" plain-build "$source_csv" "$plain"
  rm -rf "$plain"
fi
if has_part loads; then
  small_csv=$(source_of "$small_rows")
  echo "small_rows=$small_rows"
  echo "small_csv_bytes=$(stat -c %s "$small_csv")"
  bash "$0" "$program" "$probe" --artifacts "$artifacts" --loads "$loads" --phase loads \
    "$small_csv" | sed 's/^first_frame_ms=/loads_run_first_frame_ms=/'
fi
