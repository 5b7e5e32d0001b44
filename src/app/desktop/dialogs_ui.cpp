/*
 * Draws the About and Software Update windows from the application's state, afresh in each frame,
 * and notes what the user did in `actions` without touching that state. The show functions open a
 * fixed, centred window, let a contents function stack labels, gaps and buttons down one column,
 * and end the window whether or not it was visible. Where a text may be long, the room needed
 * under it is added up first, so the sums in the code must match the gaps and buttons that follow.
 */
#include "app/desktop/dialogs_ui.h"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "app/desktop/web_links.h"
#include "gui/look.h"
#include "gui/surface_widgets_ui.h"
#include "gui/text_ui.h"

namespace morrowtide {

namespace {

const ImVec2 kAboutSizePoints(320.0f, 220.0f);
const ImVec2 kUpdateSizePoints(340.0f, 200.0f);
constexpr ImGuiWindowFlags kFixedWindowFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
    ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoScrollWithMouse;

constexpr ImU32 kMakerLinkColour = palette::kLinkRed;
constexpr ImU32 kWhite = palette::kPanelFill;
constexpr int kMakerLinkId = 1;

constexpr FontSpec sized_font(float size_points) {
  return {FontFamily::Proportional, size_points};
}

// An empty item of the given height. With the vertical item spacing at zero, this is the whole
// distance between two neighbours.
void dialog_gap(float points) {
  ImGui::Dummy(ImVec2(0.0f, pt(points)));
}

// Begins a window of fixed size anchored at the centre of the main window. The vertical
// gaps inside are the ones the contents add, so the style's item spacing is set to zero.
bool begin_centred_window(const char* title, ImVec2 size_points, bool* open) {
  const ImVec2 size = pt(size_points);
  // Set in every frame with the window's middle as the pivot, so the window stays centred when the
  // main window is moved or resized.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(size, size);
  const bool shown = ImGui::Begin(title, open, kFixedWindowFlags);
  // Pushed even when the window is not shown, so that end_centred_window can pop it without
  // asking.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  return shown;
}

// Must follow every begin_centred_window, also one that returned false: ImGui wants an End for
// each Begin.
void end_centred_window() {
  ImGui::PopStyleVar();
  ImGui::End();
}

// A centred label, wrapped when wider than the window.
void centred_label(std::string_view label, FontSpec font, ImU32 colour) {
  wrapped_text(label, font, colour, true);
}

// The height to keep free for a button that is drawn later. It measures in the button font, like
// centred_button, and never goes below the minimum interactive height.
float button_height(const char* label) {
  const FontScope font(text_style_font(TextStyle::Button));
  return std::max(pt(kMinInteractHeightPoints),
                  ImGui::CalcTextSize(label).y + 2.0f * ImGui::GetStyle().FramePadding.y);
}

// The width must be known before the button is placed, so the label is measured first, in the same
// font scope that the button is then drawn in.
bool centred_button(const char* label) {
  const FontScope font(text_style_font(TextStyle::Button));
  centre_next(ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x);
  return button(label);
}

// Text of any length above a part of the window that must stay visible (`below` pixels
// high): as it is while it fits, else in an area of its own that scrolls.
void scrolling_details(std::string_view text, FontSpec font, ImU32 colour, float below) {
  const ImVec2 free = ImGui::GetContentRegionAvail();
  // With 120 pixels left and 50 wanted below, text up to 70 pixels high is drawn in place and
  // anything taller scrolls inside an area of 70.
  const float room = std::max(0.0f, free.y - below);
  if (wrapped_text_height(text, font, free.x) <= room) {
    wrapped_text(text, font, colour, true);
    return;
  }
  ImGui::BeginChild("update-details", ImVec2(free.x, room), false,
                    ImGuiWindowFlags_AlwaysVerticalScrollbar | ImGuiWindowFlags_NoSavedSettings);
  wrapped_text(text, font, colour, true);
  ImGui::EndChild();
}

void download_button(const UpdateInfo& info, UserActions& actions) {
  // The address comes from the network: anything but an https address is never opened.
  const bool openable = is_openable_web_address(info.download_url);
  // One colour for all three states, so the button does not change under the pointer. The four
  // pushes here match the count popped at the end.
  ImGui::PushStyleColor(ImGuiCol_Button, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, palette::kAccent);
  ImGui::PushStyleColor(ImGuiCol_Text, kWhite);
  ImGui::BeginDisabled(!openable);
  // A disabled button reports no click; testing `openable` again keeps the rule in force even
  // without the disabled state.
  if (centred_button("Download Update") && openable) actions.open_url = info.download_url;
  ImGui::EndDisabled();
  ImGui::PopStyleColor(4);
}

void checking_ui(UserActions& actions) {
  const float size = pt(kMinInteractHeightPoints);
  centre_next(size);
  spinner(size, kStrongTextColour);
  // A spinner turns only while frames keep coming, so each frame asks for the next one.
  actions.repaint_within(kSpinnerFrameInterval);
  dialog_gap(8.0f);
  centred_label("Checking for updates...", text_style_font(TextStyle::Body), palette::kPrimaryText);
}

void available_ui(const UpdateInfo& info, bool& dismissed, UserActions& actions) {
  if (info.mandatory) {
    centred_label("Mandatory Update Required!", sized_font(16.0f), palette::kError);
  } else {
    centred_label("New Version Available!", sized_font(16.0f), palette::kAccent);
  }
  dialog_gap(6.0f);
  centred_label(fmt::format("Version {}", info.version.text()), text_style_font(TextStyle::Body),
                palette::kPrimaryText);
  dialog_gap(6.0f);
  if (!info.release_notes.empty()) {
    // Everything drawn after the notes has to be counted here: the 6-point gap, the download
    // button and the 8-point gap that update_window_ui adds at the end. A mandatory update adds
    // another 6-point gap and the exit button, so the gaps alone come to 14 or 20 points. A change
    // to the layout below needs the same change here.
    float below = pt(6.0f) + button_height("Download Update") + pt(8.0f);
    if (info.mandatory) below += pt(6.0f) + button_height("Exit Application");
    scrolling_details(info.release_notes, sized_font(12.0f), palette::kSecondaryText, below);
    dialog_gap(6.0f);
  }
  download_button(info, actions);
  if (info.mandatory) {
    dialog_gap(6.0f);
    // Sets the same flag as "OK" and "Close" in the other states; nothing is ended from here.
    if (centred_button("Exit Application")) dismissed = true;
  }
}

void up_to_date_ui(bool& dismissed) {
  centred_label("You're Up to Date!", sized_font(16.0f), palette::kReady);
  dialog_gap(6.0f);
  centred_label(fmt::format("Morrowtide v{} is currently the latest version.", APP_VERSION),
                text_style_font(TextStyle::Body), palette::kPrimaryText);
  dialog_gap(12.0f);
  if (centred_button("OK")) dismissed = true;
}

void failed_ui(const std::string& failure, bool& dismissed) {
  centred_label("Update Check Failed", sized_font(16.0f), palette::kError);
  dialog_gap(6.0f);
  // The gap before "Close", the button itself and the closing gap of update_window_ui, in step
  // with the lines below.
  const float below = pt(12.0f) + button_height("Close") + pt(8.0f);
  scrolling_details("Unable to check for updates:\n" + failure, sized_font(11.5f),
                    palette::kSecondaryText, below);
  dialog_gap(12.0f);
  if (centred_button("Close")) dismissed = true;
}

}  // namespace

void about_window_ui(const DesktopApp& app, UserActions& actions) {
  dialog_gap(8.0f);
  const ImVec2 icon = pt(ImVec2(56.0f, 56.0f));
  centre_next(icon.x);
  ImGui::Image(reinterpret_cast<ImTextureID>(app.brand_texture), icon);
  dialog_gap(10.0f);
  centred_label("Morrowtide", sized_font(18.0f), palette::kPrimaryText);
  dialog_gap(2.0f);
  centred_label(fmt::format("Version {}", APP_VERSION), sized_font(12.5f), palette::kSecondaryText);
  dialog_gap(10.0f);
  centred_label("High-performance time-series data visualization", sized_font(12.0f),
                palette::kSecondaryText);
  dialog_gap(12.0f);
  const std::string_view host_name = maker_host();
  const FontSpec link_font = sized_font(15.0f);
  // Centring needs the width in advance, so the host name is measured in the very font the link
  // uses.
  centre_next(text_size(host_name, link_font).x);
  if (link(kMakerLinkId, host_name, link_font, kMakerLinkColour, true)) {
    actions.open_url = maker_home_url();
  }
  dialog_gap(8.0f);
}

void update_window_ui(const UpdateWindowState& state, bool& dismissed, UserActions& actions) {
  dialog_gap(8.0f);
  if (std::holds_alternative<UpdateWindowState::Checking>(state.value)) {
    checking_ui(actions);
  } else if (const auto* available = std::get_if<UpdateWindowState::Available>(&state.value)) {
    available_ui(available->info, dismissed, actions);
  } else if (std::holds_alternative<UpdateWindowState::UpToDate>(state.value)) {
    up_to_date_ui(dismissed);
  } else if (const auto* failed = std::get_if<UpdateWindowState::Failed>(&state.value)) {
    failed_ui(failed->text, dismissed);
  }
  // Both scrolling states have already set these 8 points aside in their `below`.
  dialog_gap(8.0f);
}

void show_about_window(const DesktopApp& app, UserActions& actions) {
  // ImGui clears this in the frame in which the title-bar button is clicked, so `about_closed` is
  // set in that frame alone.
  bool open = true;
  if (begin_centred_window("About Morrowtide", kAboutSizePoints, &open)) {
    about_window_ui(app, actions);
  }
  end_centred_window();
  if (!open) actions.about_closed = true;
}

void show_update_window(const DesktopApp& app, UserActions& actions) {
  // `update_window` must hold a state here; draw_frame checks that before calling.
  const UpdateWindowState& state = *app.update_window;
  bool dismissed = false;
  bool open = true;
  // A mandatory update has no close button: the only way out is to leave the program.
  if (begin_centred_window("Software Update", kUpdateSizePoints,
                           state.is_mandatory() ? nullptr : &open)) {
    update_window_ui(state, dismissed, actions);
  }
  end_centred_window();
  // Written in every frame the window is drawn, not only after a click. {false, true} means
  // nothing happened, {true, true} that a button dismissed it and {false, false} that the title
  // bar closed it. For a mandatory update ImGui gets no pointer to `open`, which therefore stays
  // true.
  actions.update_window = UserActions::UpdateWindowOutcome{dismissed, open};
}

}  // namespace morrowtide
