// Time to bake the glyph atlas of every interface font, as the window does when its fonts
// change: at start (ASCII, Latin-1 and punctuation), after text with new letters was noted, and
// at twice the pixels per point. Prints key=value lines; the figures are medians of repeats.
#include <imgui.h>

#include <cstdio>
#include <vector>

#include "gui/fonts.h"
#include "platform/clock.h"
#include "stats.h"

namespace {

using namespace morrowtide;

constexpr int kRepeats = 7;

double build_ms(GuiFonts& fonts) {
  const MonotonicClock::time_point start = MonotonicClock::now();
  fonts.build();
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  return duration_ms(MonotonicClock::now() - start);
}

// Median build time over the repeats with `text` noted before each build.
double median_build_ms(float pixels_per_point, const char* text) {
  std::vector<double> times;
  for (int i = 0; i < kRepeats; ++i) {
    ImGui::CreateContext();
    GuiFonts fonts;
    fonts.add_cjk_fallback();
    for (const FontSpec spec : baked_font_specs()) fonts.font(spec);
    fonts.set_pixels_per_point(pixels_per_point);
    fonts.note_text(text);
    times.push_back(build_ms(fonts));
    ImGui::DestroyContext();
  }
  return median(times);
}

}  // namespace

int main() {
  std::printf("atlas_start_ms=%.2f\n", median_build_ms(1.0f, ""));
  std::printf(
      "atlas_new_letters_ms=%.2f\n",
      median_build_ms(
          1.0f, "Temp\u00e9rature \u6e29\u5ea6 \u0414\u0430\u0432\u043b\u0435\u043d\u0438\u0435"));
  std::printf("atlas_start_scale2_ms=%.2f\n", median_build_ms(2.0f, ""));
  return 0;
}
