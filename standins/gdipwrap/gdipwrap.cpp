// The drawing library's picture conversion: ConvertBitmap(source, target)
// reads the BMP file the first handle names and writes it to the file the
// second names, in the format of the target's extension: PNG, JPG (JPEG)
// BMP or GIF (256 colours chosen by giflib's median-cut quantiser). 1 on
// success, 0 on failure.
#include <gif_lib.h>

#include <QFile>
#include <QImage>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/imagecodec.h"
#include "platform/path.h"
#include "platform/windef.h"

#define GDIPWRAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool GdipReadFile(const std::string &path, std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t n;
  bool tooLarge = false;
  while (!tooLarge && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A picture past 1 GiB is refused whole rather than converted cut off.
    tooLarge = bytes.size() > (size_t(1) << 30);
  }
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  return !tooLarge && !readError && !bytes.empty();
}

bool GdipWriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

std::string GdipExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = name.substr(dot + 1);
  for (char &c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

int GifAppend(GifFileType *gif, const GifByteType *data, int size) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

// A GIF87a file of the picture: its colours reduced to a palette of at most
// 256, one image, no interlace.
bool EncodeGif(const platform::PixelImage &image, std::vector<uint8_t> &out) {
  const size_t pixels = size_t(image.width) * size_t(image.height);
  std::vector<GifByteType> red(pixels), green(pixels), blue(pixels), indices(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    red[i] = GifByteType(image.argb[i] >> 16);
    green[i] = GifByteType(image.argb[i] >> 8);
    blue[i] = GifByteType(image.argb[i]);
  }
  int colours = 256;
  GifColorType palette[256] = {};
  if (GifQuantizeBuffer(unsigned(image.width), unsigned(image.height), &colours, red.data(), green.data(), blue.data(),
                        indices.data(), palette) != GIF_OK)
    return false;
  ColorMapObject *map = GifMakeMapObject(256, palette);  // a power of two; unused entries stay black
  if (!map) return false;
  out.clear();
  int error = 0;
  GifFileType *gif = EGifOpen(&out, GifAppend, &error);
  bool ok = gif != nullptr;
  ok = ok && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.height; ++y)
    ok = EGifPutLine(gif, indices.data() + size_t(y) * size_t(image.width), image.width) == GIF_OK;
  if (gif && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  return ok;
}

}  // namespace

GDIPWRAP_EXPORT int ConvertBitmap(HANDLE source, HANDLE target) {
  if (!source || !target) return 0;
  const char *from = static_cast<const char *>(source), *to = static_cast<const char *>(target);
  const std::string ext = GdipExtension(to);
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "bmp" && ext != "gif") return 0;
  std::vector<uint8_t> bytes;
  if (!GdipReadFile(platform::ResolvePath(from), bytes)) return 0;
  platform::PixelImage image;
  if (!platform::DecodeBmp(bytes.data(), bytes.size(), image) || image.Empty()) return 0;
  const std::string out = platform::ResolvePath(to);
  if (ext == "bmp") {
    const std::vector<uint8_t> bmp = platform::EncodeBmp24(image);
    return GdipWriteFile(out, bmp.data(), bmp.size()) ? 1 : 0;
  }
  if (ext == "jpg" || ext == "jpeg") {
    std::vector<uint8_t> jpeg;
    if (!platform::EncodeJpeg(image, 90, jpeg)) return 0;
    return GdipWriteFile(out, jpeg.data(), jpeg.size()) ? 1 : 0;
  }
  if (ext == "gif") {
    std::vector<uint8_t> gif;
    if (!EncodeGif(image, gif)) return 0;
    return GdipWriteFile(out, gif.data(), gif.size()) ? 1 : 0;
  }
  QImage picture(reinterpret_cast<const uchar *>(image.argb.data()), image.width, image.height,
                 qsizetype(image.width) * 4, QImage::Format_ARGB32);
  return picture.save(QFile::decodeName(out.c_str()), "PNG") ? 1 : 0;
}
