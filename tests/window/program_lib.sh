# What the window tests of the program itself share: its files, the colours of its interface
# and the steps that every such test takes. Source it after lib.sh and wt_init. Pixel
# positions assume one pixel per point (Xvfb's default) and the default window of
# 1400 x 900 points.
#
#   no_update_checks              settings that keep the program from checking for updates
#   open_program SHOT PROGRAM     the program on a fresh display with a window manager, its
#                                 first frame drawn into the screenshot SHOT
#   status_dot_shows SHOT R G B   a screenshot SHOT whose status dot has that colour
#   layout_has REGEX              whether layout.json has a line matching REGEX
#   open_csv PATH                 "Open CSV", then PATH chosen in the file dialog
#   open_csv_folder DIRECTORY SHOT  "Open CSV", then all CSV files of DIRECTORY chosen together,
#                                 the dialog's selection in the screenshot SHOT

readonly config_dir="$HOME/.config/Lumen-Oak/Morrowtide/config"
readonly session_dir="$HOME/.local/share/Lumen-Oak/Morrowtide/data/session"
readonly settings="$config_dir/settings.json"
readonly layout="$session_dir/layout.json"
readonly title='^Morrowtide$'

# Colours of the interface.
readonly central_fill="244 246 248"
readonly panel_fill="255 255 255"
readonly status_no_file="100 116 139"
readonly status_busy="217 119 6"
readonly status_ready="5 150 105"
readonly status_failed="220 38 38"
readonly accent="14 165 233"
readonly window_border="148 163 184"
# A button's fill and stroke at rest, hovered and pressed, and the selection's fill.
readonly button_fill="241 245 249"
readonly button_stroke="148 163 184"
readonly hovered_fill="226 232 240"
readonly hovered_stroke="14 165 233"
readonly pressed_fill="186 230 253"
readonly pressed_stroke="3 105 161"
readonly selection_fill="14 165 233"
readonly active_fill="224 242 254"
# The fill of the rows that GTK's file dialog selects.
readonly dialog_selection="53 132 228"

no_update_checks() {
  mkdir -p "$config_dir"
  printf '{"schema_version": 1, "restore_layout": true, "check_updates": false}\n' >"$settings"
}

# The central fill and the column panel's white both show once the first frame is drawn;
# the points lie in the panels' margins, where their contents never draw.
first_frame_shown() {
  wt_screenshot "$1" "$WT_WINDOW" >/dev/null
  wt_near "$(wt_pixel "$WT_SHOT" 427 400)" $central_fill &&
    wt_near "$(wt_pixel "$WT_SHOT" 418 400)" $panel_fill
}

open_program() {
  wt_start_xvfb 1600x1000
  wt_start_wm
  wt_start "$2"
  wt_wait_window "$title"
  xdotool windowactivate --sync "$WT_WINDOW" >/dev/null 2>&1 || true
  # The pointer rests in the header, where nothing reacts to it.
  xdotool mousemove --window "$WT_WINDOW" 700 23
  wt_until 30 first_frame_shown "$1" || wt_fail "the first frame did not appear"
}

# The status dot: a pixel of its colour in the column through its centre, near the bottom.
status_dot_shows() {
  wt_screenshot "$1" "$WT_WINDOW" >/dev/null
  [ "$(wt_count_near 1x80+18+820 "$2" "$3" "$4")" -ge 5 ]
}

layout_has() {
  [ -f "$layout" ] && grep -q -E -- "$1" "$layout"
}

# "Open CSV", the column panel's first button, opens GTK's dialog, the program's second
# window; Ctrl+L opens its location field. Sets dialog to the dialog's window.
open_file_dialog() {
  xdotool mousemove --window "$WT_WINDOW" 57 96 click 1
  wt_until 30 wt_program_windows -eq 2 || wt_fail "the file dialog did not appear"
  dialog=$(xdotool search --onlyvisible --pid "$WT_PID" | grep -v -x "$WT_WINDOW" | head -n 1)
  xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 || true
  xdotool key ctrl+l
  sleep 1
}

open_csv() {
  open_file_dialog
  xdotool type --delay 20 "$1"
  sleep 0.5
  xdotool key Return
}

# all_files_selected FILES SHOT: Ctrl+A, then whether the dialog, in the screenshot SHOT of
# the screen, shows FILES selected rows. Its list fills in after the directory is entered,
# so the selection is made again until then.
all_files_selected() {
  local files=$1 X Y WIDTH HEIGHT
  xdotool key ctrl+a
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$dialog" 2>/dev/null)"
  [ -n "${HEIGHT:-}" ] || return 1
  wt_screenshot "$2"
  # The rows are at least 20 pixels high; a column through the list's middle crosses them.
  [ "$(wt_count_near "1x$HEIGHT+$((X + WIDTH * 3 / 5))+$Y" $dialog_selection)" -ge $((files * 20)) ]
}

open_csv_folder() {
  local files
  files=$(find "$1" -maxdepth 1 -name '*.csv' | wc -l)
  open_file_dialog
  xdotool type --delay 20 "$1/"
  # The location field may complete the name common to the files, selected; Delete drops it.
  sleep 1
  xdotool key Delete
  xdotool key Return
  wt_until 30 all_files_selected "$files" "$2" || wt_fail "the dialog did not select the $files files"
  xdotool key Return
}
