/*
 * Draws one row with two time inputs, a load button and a status text, and edits the caller's
 * values in place. range_controls shows both ends either as text fields or as buttons; a button
 * leads through datetime_button, datetime_popup_ui and datetime_fields_ui, which all write to the
 * same UtcDateTimeParts. No values are kept here between frames: they belong to the caller, and
 * whether a popup is open is ImGui's own state, found through the ID stack.
 */
#include "ui/table/range_controls_ui.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "gui/look.h"
#include "gui/palette.h"
#include "gui/row_layout_ui.h"
#include "gui/text_ui.h"
#include "ui/table/data_view_rules.h"

namespace morrowtide {

namespace {

constexpr float kTextFieldWidthPoints = 150.0f;
constexpr float kLoadButtonWidthPoints = 90.0f;
constexpr float kPopupMinWidthPoints = 310.0f;
constexpr float kFieldWidthPoints = 76.0f;
constexpr float kGridSpacingPoints = 8.0f;
constexpr float kPopupGapPoints = 4.0f;
constexpr FontSpec kStatusFont{FontFamily::Monospace, 12.0f};
constexpr FontSpec kTextFieldFont{FontFamily::Proportional, 14.0f};

void strong_label(RowLayout& row, std::string_view label) {
  row.place(text_size(label, text_style_font(TextStyle::Body)));
  text(label, TextStyle::Body, kStrongTextColour);
}

// A Unix-millisecond text field 150 by 30 points; any text is accepted here.
void millisecond_field(RowLayout& row, const char* id, std::string& value) {
  // Set before the padding below, which is worked out from the current font size.
  FontScope font(kTextFieldFont);
  const float height = pt(kMinInteractHeightPoints);
  row.place(ImVec2(pt(kTextFieldWidthPoints), height));
  note_text(value);
  // Half of the height the font leaves goes above and below the text, so a 30-pixel field with a
  // 14-pixel font gets 8 pixels each way. The lower bound of 0 covers a font taller than the
  // field.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(pt(8.0f), std::max((height - ImGui::GetFontSize()) * 0.5f, 0.0f)));
  ImGui::SetNextItemWidth(pt(kTextFieldWidthPoints));
  text_field(id, "Unix ms", value);
  ImGui::PopStyleVar();
}

// Places the next item `points` below the last one, in place of the item spacing, on the
// nearest whole pixel so that its strokes stay sharp.
void space_after_item(float points) {
  // Reads the last item's rectangle, so call it directly after that item is drawn. An item ending
  // at y = 100.4 with a 4-pixel gap puts the next one at 104.
  ImGui::SetCursorScreenPos(
      ImVec2(ImGui::GetCursorScreenPos().x, std::round(ImGui::GetItemRectMax().y + pt(points))));
}

// The cells of the fields' grid: a column of labels as wide as the widest, then columns of
// fields, with the grid spacing between cells and no margin around them.
class FieldGrid {
 public:
  // The grid starts wherever the cursor is at construction. All labels are measured now because
  // the first row's fields already need the width of the widest label.
  FieldGrid() : origin_(ImGui::GetCursorScreenPos()) {
    for (const char* label : kGridLabels) {
      label_width_ = std::max(label_width_, text_size(label, text_style_font(TextStyle::Body)).x);
    }
  }

  // Starts the next row with its label, centred on the fields' height.
  void row(const char* label) {
    // row_ starts at -1, so the first call lands on row 0; column 0 is the label's cell.
    ++row_;
    column_ = 0;
    const ImVec2 at = cell();
    const FontSpec font = text_style_font(TextStyle::Body);
    ImGui::SetCursorScreenPos(
        ImVec2(at.x, at.y + (pt(kMinInteractHeightPoints) - text_size(label, font).y) / 2.0f));
    text(label, font, ImGui::GetColorU32(ImGuiCol_Text));
  }

  // A whole-number field in the row's next cell that moves `speed` per point of pointer
  // movement and keeps its value within [low, high].
  template <class Int>
  void field(const char* id, Int& value, Int low, Int high, float speed, const char* format) {
    // drag_number gets the value as an address with a type tag, so the tag must match the real
    // type. The size check below stops a wider or narrower integer from being read as 32 bits.
    constexpr ImGuiDataType kType = std::is_signed_v<Int> ? ImGuiDataType_S32 : ImGuiDataType_U32;
    static_assert(sizeof(Int) == 4);
    // Advanced before cell() is asked, so the first field of a row is in column 1, beside the
    // label.
    ++column_;
    ImGui::SetCursorScreenPos(cell());
    ImGui::SetNextItemWidth(pt(kFieldWidthPoints));
    // ImGui counts drag speed per pixel, hence the division. At 2 pixels per point a speed of 0.25
    // becomes 0.125, and 4 points (8 pixels) still make one step.
    drag_number(id, kType, &value, speed / pt(1.0f), &low, &high, format);
  }

 private:
  ImVec2 cell() const {
    const float spacing = pt(kGridSpacingPoints);
    // With one pixel per point and labels 40 wide, the fields start at x = 48, 132 and 216: the
    // label, a gap of 8, then steps of 76 + 8.
    const float x = column_ == 0
                        ? 0.0f
                        : label_width_ + spacing +
                              static_cast<float>(column_ - 1) * (pt(kFieldWidthPoints) + spacing);
    const float y = static_cast<float>(row_) * (pt(kMinInteractHeightPoints) + spacing);
    return ImVec2(origin_.x + x, origin_.y + y);
  }

  // Has to hold every label passed to row(): a wider one left out would run into the first field.
  static constexpr std::array<const char*, 3> kGridLabels = {"Date", "Time", "Millis"};
  ImVec2 origin_;
  float label_width_ = 0.0f;
  int row_ = -1;
  int column_ = 0;
};

}  // namespace

bool range_controls(std::string_view status_text, bool date_time_mode, RangeInputs inputs) {
  // Taken while the cursor is still at the row's start, as the status text is later placed against
  // this edge. With no width left, the edge is the cursor itself.
  const float right =
      ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  RowLayout row = RowLayout::reserve(pt(kMinInteractHeightPoints));
  strong_label(row, "From");
  if (date_time_mode) {
    // Only the height is known beforehand, since the button's width depends on its text;
    // after_item() follows once it is drawn.
    row.place_unsized(pt(kMinInteractHeightPoints));
    datetime_input("table-range-start", inputs.start_parts);
    row.after_item();
  } else {
    millisecond_field(row, "##table-range-start", inputs.start_text);
  }
  strong_label(row, "To");
  if (date_time_mode) {
    row.place_unsized(pt(kMinInteractHeightPoints));
    datetime_input("table-range-end", inputs.end_parts);
    row.after_item();
  } else {
    millisecond_field(row, "##table-range-end", inputs.end_text);
  }
  row.place(pt(ImVec2(kLoadButtonWidthPoints, kMinInteractHeightPoints)));
  // The click is held until the status text is drawn too, so the row is complete in the frame that
  // reports it.
  const bool load = button("Load Range", ImVec2(kLoadButtonWidthPoints, kMinInteractHeightPoints));
  row.place_right(text_size(status_text, kStatusFont), right);
  range_status_label(status_text);
  return load;
}

void datetime_input(const char* id, UtcDateTimeParts& parts) {
  ImGui::PushID(id);
  datetime_button(parts);
  ImGui::PopID();
}

void datetime_button(UtcDateTimeParts& parts) {
  // The shown text changes with the parts; "###" keeps the button's identity fixed.
  constexpr std::string_view kIdentity = "###datetime-button";
  // Room for 96 characters of text, the 18 of the identity and the final zero. The suffix is
  // written at shown.size(), which relies on the shown text starting at label[0].
  char label[96 + kIdentity.size() + 1];
  const std::string_view shown = date_time_button_text(parts, std::span(label, 96));
  kIdentity.copy(label + shown.size(), kIdentity.size());
  label[shown.size() + kIdentity.size()] = '\0';
  note_text(shown);
  if (button(label)) {
    // Opened at the same ID-stack level as BeginPopup below, so that both resolve the name to the
    // same popup.
    ImGui::OpenPopup("datetime-popup");
  }
  // The popup's top left corner goes to the button's bottom left, so the button must still be the
  // last item here. The position is applied only when the popup appears.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y),
                          ImGuiCond_Appearing);
  ImGui::SetNextWindowSizeConstraints(ImVec2(pt(kPopupMinWidthPoints), 0.0f),
                                      ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("datetime-popup")) {
    datetime_popup_ui(parts);
    ImGui::EndPopup();
  }
}

void datetime_popup_ui(UtcDateTimeParts& parts) {
  // Runs in each frame the popup is open, so opening it may already change the parts before a
  // field is touched.
  parts = clamp_to_popup_fields(parts);
  text("UTC date and time", TextStyle::Body, kStrongTextColour);
  space_after_item(kPopupGapPoints);
  ImGui::PushID("datetime-fields");
  datetime_fields_ui(parts);
  ImGui::PopID();
  space_after_item(kPopupGapPoints);
  // Only closes the popup: the fields have already written their changes to `parts`, so there is
  // nothing to apply.
  if (button("Done")) ImGui::CloseCurrentPopup();
}

void datetime_fields_ui(UtcDateTimeParts& parts) {
  constexpr float kStep = 0.25f;  // one step per 4 points
  FieldGrid grid;
  grid.row("Date");
  // The year moves one step per point, four times as fast as the others, because its range is by
  // far the widest. The format follows the sign of the type: %d here, %u for the unsigned fields.
  grid.field<int32_t>("##year", parts.year, -9999, 9999, 1.0f, "Y %d");
  grid.field<uint32_t>("##month", parts.month, 1, 12, kStep, "M %u");
  grid.field<uint32_t>("##day", parts.day, 1, 31, kStep, "D %u");
  grid.row("Time");
  grid.field<uint32_t>("##hour", parts.hour, 0, 23, kStep, "h %u");
  grid.field<uint32_t>("##minute", parts.minute, 0, 59, kStep, "m %u");
  grid.field<uint32_t>("##second", parts.second, 0, 59, kStep, "s %u");
  grid.row("Millis");
  grid.field<uint32_t>("##millisecond", parts.millisecond, 0, 999, kStep, "ms %u");
}

void range_status_label(std::string_view text) {
  // Qualified because the parameter `text` hides the function of that name.
  morrowtide::text(text, kStatusFont, palette::kSecondaryText);
}

}  // namespace morrowtide
