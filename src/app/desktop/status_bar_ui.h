#pragma once

#include "app/desktop/desktop_app.h"
#include "gui/palette.h"

namespace morrowtide {

// The colour of the status dot and of the status text.
Rgba status_colour(DatasetStatus status);

// The progress bar's colours. The glow's is premultiplied: each pixel under it becomes the
// accent plus (1 - 30/255) of its previous colour.
inline constexpr Rgba kProgressTrack = palette::kBorder;
inline constexpr Rgba kProgressFill = palette::kAccent;
inline constexpr Rgba kProgressGlowPremultiplied = palette::with_alpha(palette::kAccent, 30);

// The status bar, drawn into the current ImGui window (the status panel) once per frame: the
// status line, the progress bar while busy, and the notice of the last update check, whose
// link is noted in `actions` when clicked.
void draw_status_bar(const DesktopApp& app, UserActions& actions);
// The status line as one row at the cursor: the dot, the status, the message and, at the
// right, the summary of the registered source.
void draw_status_line(const DesktopApp& app);

// How the status line's message and summary share the `room` pixels after the separator,
// with `spacing` between them: both whole when they fit; otherwise the message gives way
// first, down to half of the room, and the summary takes the rest. A width smaller than
// the text's means it is cut with an ellipsis. No summary: a summary width of 0.
struct StatusLineSplit {
  float message_width;
  float summary_width;
};
StatusLineSplit split_status_line(float room, float message_width, float summary_width,
                                  float spacing);

// The height of what draw_status_bar draws in a content area `width` pixels wide, so that
// the panel's height follows its contents.
float status_bar_content_height(const DesktopApp& app, float width);

}  // namespace morrowtide
