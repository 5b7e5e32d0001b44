#include "app/lifecycle/app_icon.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "app/lifecycle/embedded_icon.h"

namespace morrowtide {

namespace {

constexpr const char* kDecodeContext = "decode embedded Morrowtide application icon";

struct StbPixels {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

Result<std::shared_ptr<const AppIcon>> decode_app_icon() {
  return decode_app_icon(embedded_icon_png());
}

Result<std::shared_ptr<const AppIcon>> decode_app_icon(std::span<const uint8_t> png) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // stb_image reads other formats too; the icon is a PNG and nothing else is taken for one.
  if (png.size() < sizeof kSignature ||
      std::memcmp(png.data(), kSignature, sizeof kSignature) != 0) {
    return fail(Error("not a PNG file").context(kDecodeContext));
  }
  if (png.size() > static_cast<size_t>(INT_MAX)) {
    return fail(Error("PNG data too large").context(kDecodeContext));
  }
  int width = 0;
  int height = 0;
  int channels_in_file = 0;
  // Asking for four channels converts grey, grey with alpha, RGB, palette and 16-bit images
  // to 8-bit RGBA, with opaque alpha where the image has none.
  std::unique_ptr<stbi_uc, StbPixels> pixels(stbi_load_from_memory(
      png.data(), static_cast<int>(png.size()), &width, &height, &channels_in_file, 4));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    return fail(
        Error(reason != nullptr ? reason : "unknown PNG decoding failure").context(kDecodeContext));
  }
  auto icon = std::make_shared<AppIcon>();
  icon->width = static_cast<uint32_t>(width);
  icon->height = static_cast<uint32_t>(height);
  const size_t bytes = static_cast<size_t>(icon->width) * icon->height * 4;
  icon->rgba.assign(pixels.get(), pixels.get() + bytes);
  return icon;
}

}  // namespace morrowtide
