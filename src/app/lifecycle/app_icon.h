#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/error.h"

namespace morrowtide {

// The decoded application icon, shared read-only by the window and the application object.
struct AppIcon {
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, unmultiplied RGBA, rows top down
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes the PNG embedded in the executable. Fails with "decode embedded Morrowtide
// application icon".
Result<std::shared_ptr<const AppIcon>> decode_app_icon();
// The same for any PNG bytes.
Result<std::shared_ptr<const AppIcon>> decode_app_icon(std::span<const uint8_t> png);

}  // namespace morrowtide
