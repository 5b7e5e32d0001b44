/*
 * Checks the decoder of the application icon, which turns PNG bytes into a width, a height and
 * four RGBA bytes per pixel. Called without an argument it decodes the embedded file; the other
 * tests pass it small images encoded in memory, or damaged bytes.
 */
#include "app/lifecycle/app_icon.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "app/lifecycle/embedded_icon.h"

namespace morrowtide {
namespace {

// The stb writer takes a plain function pointer, so the lambda can capture nothing and reaches the
// vector through the context pointer. Rows are packed without padding, hence the stride of width *
// channels.
std::vector<uint8_t> encode_png(int width, int height, int channels,
                                const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> bytes;
  auto append = [](void* out, void* data, int size) {
    auto* begin = static_cast<const uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(out)->insert(static_cast<std::vector<uint8_t>*>(out)->end(),
                                                    begin, begin + size);
  };
  stbi_write_png_to_func(append, &bytes, width, height, channels, pixels.data(), width * channels);
  return bytes;
}

TEST(AppIcon, EmbeddedIconIs256SquareRgbaWithTransparentCorners) {
  auto icon = decode_app_icon();
  ASSERT_TRUE(icon.has_value()) << icon.error().to_string();
  EXPECT_EQ((*icon)->width, 256u);
  EXPECT_EQ((*icon)->height, 256u);
  ASSERT_EQ((*icon)->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ((*icon)->rgba[3], 0) << "the top-left corner lies outside the rounded square";
  // Byte offset of pixel (128, 128): (128 * 256 + 128) * 4 = 131584. Its alpha is three bytes
  // further on.
  const size_t centre = (128u * 256u + 128u) * 4u;
  EXPECT_EQ((*icon)->rgba[centre + 3], 255);
}

TEST(AppIcon, EmbeddedFileIsAnRgbaPngWithPhysicalDimensions) {
  std::span<const uint8_t> png = embedded_icon_png();
  // The 8-byte PNG signature and the 25-byte IHDR chunk take up 33 bytes, so the header bytes read
  // below exist.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  EXPECT_EQ(png[24], 8) << "8 bits per channel";
  EXPECT_EQ(png[28], 0) << "not interlaced";
  const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
  EXPECT_NE(text.find("pHYs"), std::string_view::npos);
}

TEST(AppIcon, ConvertsImagesWithoutAlphaToOpaqueRgba) {
  struct Case {
    int channels;
    std::vector<uint8_t> pixels;  // 2 x 1
    std::vector<uint8_t> rgba;
  };
  // Grey is copied to all three colours, so 10 becomes 10, 10, 10. Alpha is 255 unless the image
  // has its own.
  const Case cases[] = {
      {1, {10, 200}, {10, 10, 10, 255, 200, 200, 200, 255}},
      {2, {10, 0, 200, 128}, {10, 10, 10, 0, 200, 200, 200, 128}},
      {3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    auto icon = decode_app_icon(encode_png(2, 1, c.channels, c.pixels));
    ASSERT_TRUE(icon.has_value()) << c.channels;
    EXPECT_EQ((*icon)->width, 2u);
    EXPECT_EQ((*icon)->height, 1u);
    EXPECT_EQ((*icon)->rgba, c.rgba) << c.channels << " channels";
  }
}

TEST(AppIcon, BadDataFailsWithTheDecodeContext) {
  std::vector<uint8_t> truncated(embedded_icon_png().begin(), embedded_icon_png().end());
  truncated.resize(100);
  std::vector<uint8_t> corrupt(embedded_icon_png().begin(), embedded_icon_png().end());
  std::fill(corrupt.begin() + 60, corrupt.end(), uint8_t{0x5a});  // past the header
  const std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  // Cut short, overwritten, another format and empty: each must give the fixed context first, then
  // a cause that is not empty.
  for (const auto& bytes : {truncated, corrupt, bmp, std::vector<uint8_t>{}}) {
    auto icon = decode_app_icon(bytes);
    ASSERT_FALSE(icon.has_value());
    const auto& chain = icon.error().chain();
    ASSERT_EQ(chain.size(), 2u) << icon.error().to_string();
    EXPECT_EQ(chain[0], "decode embedded Morrowtide application icon");
    EXPECT_FALSE(chain[1].empty());
  }
}

}  // namespace
}  // namespace morrowtide
