// The header of a 32-bit picture stored top row first, for DIB sections
// and GetDIBits in tests.
#pragma once

#include "platform/gdi.h"

namespace testing_support {

inline BITMAPINFO TopDownDibInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  return info;
}

}  // namespace testing_support
