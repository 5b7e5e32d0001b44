/*
 * Draws the status line, the progress bar and the update notice with ImGui, reading the
 * application and changing nothing in it: a clicked link is only noted in the actions. The line is
 * laid out from the left as dot, label and separator, and the width that remains is divided
 * between message and summary. The height function repeats the sums of the drawing code, and both
 * get the notice's font and form from the same helper, so a change to one needs the same change in
 * the other.
 */
#include "app/desktop/status_bar_ui.h"

#include <imgui.h>

#include <algorithm>

#include "app/desktop/web_links.h"
#include "gui/draw_blend.h"
#include "gui/surface_widgets_ui.h"
#include "gui/table_cells_ui.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

constexpr float kDotPoints = 8.0f;
// The dot is 7 points across, which leaves half a point free on each side of its 8-point box.
constexpr float kDotRadiusPoints = 3.5f;
// The download link has no colour of its own; the accent is the interface's link colour.
constexpr ImU32 kLinkColour = palette::kAccent;
constexpr int kNoticeLinkId = 1;

FontSpec status_small_font() {
  return text_style_font(TextStyle::Small);
}

FontSpec status_monospace_font() {
  return text_style_font(TextStyle::Monospace);
}

float status_row_height() {
  return row_height(std::max(
      {pt(kDotPoints), line_height(status_monospace_font()), line_height(status_small_font())}));
}

// The notice text, whether it is drawn as a link, and its font.
struct NoticeLook {
  // Borrowed, not copied: a look is meant to be made and used up within one call.
  const UpdateNotice& notice;
  bool as_link;
  FontSpec font;
};

std::optional<NoticeLook> notice_look(const DesktopApp& app) {
  const std::optional<UpdateNotice>& notice = app.update_notice_text();
  if (!notice) return std::nullopt;
  if (!notice->link) return NoticeLook{*notice, false, status_small_font()};
  // An address from the network that is not https is shown, never opened.
  const bool openable = is_openable_web_address(*notice->link);
  return NoticeLook{*notice, openable, text_style_font(TextStyle::Body)};
}

void paint_rect(ImDrawList& list, const BarRect& rect, ImU32 colour) {
  list.AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), colour);
}

// The order matters: the fill covers the left part of the track. The glow's colour is
// premultiplied, so it alone is painted between the blend calls, and the end call must follow for
// later drawing in the same list.
void paint_progress_bar(ImDrawList& list, const ProgressBarLayers& bar) {
  paint_rect(list, bar.track, kProgressTrack);
  paint_rect(list, bar.fill, kProgressFill);
  if (!bar.glow) return;
  begin_premultiplied_blend(list);
  paint_rect(list, *bar.glow, kProgressGlowPremultiplied);
  end_premultiplied_blend(list);
}

void draw_update_notice(const NoticeLook& look, UserActions& actions) {
  if (look.as_link) {
    if (link(kNoticeLinkId, look.notice.text, look.font, kLinkColour, false)) {
      // The link is present here, since as_link is set only for a notice that has one.
      actions.open_url = *look.notice.link;
    }
    return;
  }
  wrapped_text(look.notice.text, look.font, palette::kSecondaryText, false);
}

}  // namespace

Rgba status_colour(DatasetStatus status) {
  switch (status) {
    case DatasetStatus::NoFile:
      return palette::kSecondaryText;
    case DatasetStatus::Inspecting:
    case DatasetStatus::AwaitingLoad:
    // AwaitingLoad shares the busy colour, yet is_busy is false for it, so no progress bar goes
    // with it.
    case DatasetStatus::Preparing:
      return palette::kBusy;
    case DatasetStatus::Ready:
      return palette::kReady;
    case DatasetStatus::Failed:
      return palette::kError;
  }
  return palette::kSecondaryText;
}

StatusLineSplit split_status_line(float room, float message_width, float summary_width,
                                  float spacing) {
  room = std::max(room, 0.0f);
  if (summary_width <= 0.0f) return {std::min(message_width, room), 0.0f};
  float summary = summary_width;
  if (message_width + spacing + summary_width > room) {
    // With a room of 400 and spacing 10, a message of 300 and a summary of 200 give the summary
    // max(200, 90) = 200 and the message 190. A message of 100 and a summary of 350 give the
    // summary max(200, 290) = 290, and the message stays whole at 100.
    summary = std::min(summary_width, std::max(room * 0.5f, room - message_width - spacing));
  }
  return {std::clamp(room - summary - spacing, 0.0f, message_width), summary};
}

// The progress bar adds no height, because it is painted over the row. A link counts as one line,
// while other notices are measured wrapped at the given width.
float status_bar_content_height(const DesktopApp& app, float width) {
  float height = status_row_height();
  if (const std::optional<NoticeLook> look = notice_look(app)) {
    height += ImGui::GetStyle().ItemSpacing.y;
    height += look->as_link ? line_height(look->font)
                            : wrapped_text_height(look->notice.text, look->font, width);
  }
  return height;
}

void draw_status_line(const DesktopApp& app) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  RowLayout row(origin, status_row_height());
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImU32 colour = status_colour(app.status);

  const ImVec2 dot_size = pt(ImVec2(kDotPoints, kDotPoints));
  const ImVec2 dot = row.place(dot_size);
  // The circle is only painted and takes no room in the window's layout; the dummy item, submitted
  // at the cursor that place() has just set, stands for it.
  ImGui::Dummy(dot_size);
  list.AddCircleFilled(ImVec2(dot.x + dot_size.x * 0.5f, dot.y + dot_size.y * 0.5f),
                       pt(kDotRadiusPoints), colour);

  const std::string_view label = status_label(app.status);
  row.place(text_size(label, status_monospace_font()));
  text(label, status_monospace_font(), colour);

  const ImVec2 separator = row.place(ImVec2(pt(1.0f), row.height()));
  ImGui::Dummy(ImVec2(pt(1.0f), row.height()));
  list.AddRectFilled(separator, ImVec2(separator.x + pt(1.0f), separator.y + row.height()),
                     ImGui::GetColorU32(ImGuiCol_Separator));

  // Each text cut short ends in an ellipsis and shows whole in a tooltip.
  const float left = row.next_x();
  const float bottom = row.top() + row.height();
  const std::optional<std::string_view> summary = app.status_summary_text();
  // Both texts are measured in the fonts they are painted with below, or the split would cut them
  // wrongly. Without a summary its width is 0 and the message may use the whole room.
  const StatusLineSplit split =
      split_status_line(right - left, text_size(app.status_text, status_small_font()).x,
                        summary ? text_size(*summary, status_monospace_font()).x : 0.0f,
                        ImGui::GetStyle().ItemSpacing.x);
  if (summary) {
    paint_cell_text(list, ImRect(right - split.summary_width, row.top(), right, bottom), *summary,
                    status_monospace_font(), palette::kSecondaryText, true);
  }
  paint_cell_text(list, ImRect(left, row.top(), left + split.message_width, bottom),
                  app.status_text, status_small_font(), palette::kSecondaryText, true);

  // The two texts are painted into fixed rectangles, so the cursor is put at the left edge below
  // the row for whatever follows.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + row.height()));
}

void draw_status_bar(const DesktopApp& app, UserActions& actions) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + ImGui::GetContentRegionAvail().x;
  draw_status_line(app);
  // Painted after the line, so that the bar lies on top of it.
  if (is_busy(app.status)) {
    paint_progress_bar(
        *ImGui::GetWindowDrawList(),
        progress_bar_layers(origin.x, origin.y, right, app.progress_shown, pt(1.0f)));
  }
  if (const std::optional<NoticeLook> look = notice_look(app)) {
    // The same row height and spacing as in status_bar_content_height, so the notice ends where
    // the measured height does.
    ImGui::SetCursorScreenPos(
        ImVec2(origin.x, origin.y + status_row_height() + ImGui::GetStyle().ItemSpacing.y));
    draw_update_notice(*look, actions);
  }
}

}  // namespace morrowtide
