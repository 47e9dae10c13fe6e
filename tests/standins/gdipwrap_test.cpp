// The drawing library's picture conversion as the screen capture calls it:
// a saved bitmap becomes a GIF whose palette keeps the picture's colours.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/chartgfx.h"
#include "platform/imagecodec.h"
#include "testing/temp_folder.h"

namespace {

class GdipWrapTest : public testing_support::TempFolderTest {};

uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

int Distance(QRgb a, uint32_t b) {
  return std::max({std::abs(qRed(a) - int((b >> 16) & 0xFF)), std::abs(qGreen(a) - int((b >> 8) & 0xFF)),
                   std::abs(qBlue(a) - int(b & 0xFF))});
}

TEST_F(GdipWrapTest, ABitmapBecomesAGifWithItsColours) {
  // Left: four flat chart colours; right: a gradient of far more than 256.
  platform::PixelImage image;
  image.width = 96;
  image.height = 64;
  image.argb.resize(size_t(image.width * image.height));
  const uint32_t flat[4] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(0, 255, 255), Rgb(255, 255, 0)};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.argb[size_t(y * image.width + x)] =
          x < 32 ? flat[(y / 16) % 4] : Rgb((x - 32) * 4, y * 4, 255 - (x - 32) * 2);
  const std::vector<uint8_t> bmp = platform::EncodeBmp24(image);
  Put(root_ + "/shot.bmp", std::string(bmp.begin(), bmp.end()));

  BindGdiWrapper();
  ASSERT_TRUE(ConvertBitmapAA(const_cast<char *>((root_ + "/shot.bmp").c_str()),
                              const_cast<char *>((root_ + "/shot.gif").c_str())));
  const std::string gif = Get(root_ + "/shot.gif");
  ASSERT_EQ(gif.substr(0, 3), "GIF");
  QImage back;
  ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar *>(gif.data()), int(gif.size()), "GIF"));
  ASSERT_EQ(back.width(), image.width);
  ASSERT_EQ(back.height(), image.height);
  int worstFlat = 0, worstGradient = 0, sumGradient = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const int d = Distance(back.pixel(x, y), image.At(x, y));
      int &worst = x < 32 ? worstFlat : worstGradient;
      worst = std::max(worst, d);
      if (x >= 32) sumGradient += d;
    }
  EXPECT_LE(worstFlat, 8);  // the quantiser works on 5 bits a channel
  EXPECT_LE(worstGradient, 40);
  EXPECT_LE(sumGradient / (64 * image.height), 12);
}

}  // namespace
