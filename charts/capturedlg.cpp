/*
 * Shows a frozen picture of the screen in a borderless form, lets the user mark a rectangle on it
 * and saves the inside as an image file. The constructor copies the screen into a bitmap whose
 * pixels stay reachable through ScreenBits; painting and saving both read that copy, not the live
 * screen. The mouse handlers go from no frame, through a drag from an anchor point, to a selected
 * frame whose edges can be dragged, and they share the corners X1, Y1, X2 and Y2. A double click
 * on a selected frame runs Save, which crops the pixels, asks for a name and format and replaces
 * the target through temporary files. The modal result reports the outcome to RunScreenCapture.
 */
#include "charts/capturedlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "classlib/commdlg.h"
#include "core/chartgfx.h"
#include "platform/path.h"
#include "platform/fileapi.h"
#include "platform/gdi.h"
#include "platform/msgbox.h"
#include "platform/screengrab.h"
#include "platform/winuser.h"

namespace {

// Pixels on either side of a frame line that still count as on it, so the band to grab is 9 pixels
// wide.
constexpr int kCaptureEdgeSlack = 4;

// Compares without regard to ASCII case, so "shot.PNG" ends with ".png". A name shorter than the
// extension never matches.
bool CaptureEndsWith(const std::string &name, const char *ext) {
  const size_t n = std::strlen(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = name[name.size() - n + i], b = ext[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// 0 written, 1 the file could not be made, 2 not all of it was written.
int CaptureWriteFile(const std::string &name, const std::vector<uint8_t> &bytes) {
  // CREATE_ALWAYS empties an existing file at once, which is why Save passes a temporary name here
  // and not the one the user chose.
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // WriteFile can succeed with fewer bytes than asked for, so the count is checked as well.
  return ok && written == bytes.size() ? 0 : 2;
}

// Stores the low byte first, as bitmap headers need. Writing single bytes also works at offsets
// that are not aligned, such as the file size at offset 2.
void CapturePut16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void CapturePut32(uint8_t *p, uint32_t v) {
  CapturePut16(p, v);
  CapturePut16(p + 2, v >> 16);
}

}  // namespace

// The controls are made in code and owned by the form. FormCreate must come last because it places
// statPanel.
TCaptureDlg::TCaptureDlg(TComponent *owner) : TForm(owner) {
  SetBorderStyle(bsNone);
  // Lets the form see ESC before a focused control does.
  KeyPreview = true;
  statPanel = new TPanel(this);
  statPanel->SetParent(this);
  statPanel->SetBounds(0, 0, 340, 96);
  statPanel->SetColor(clHighlight);
  statPanel->ShowCaption = false;
  auto label = [this](const char *text, int x, int y, int w, int h) {
    auto *l = new TLabel(this);
    l->SetParent(statPanel);
    l->SetCaption(text);
    l->SetBounds(x, y, w, h);
    l->Font()->SetName("宋体");
    l->Font()->SetSize(12);
    l->Font()->SetColor(clWhite);
    return l;
  };
  label("按下鼠标左键并移动，可选择截图范围。", 6, 6, 328, 16);
  TLabel *help = label("截图框出现后，拖动边框可调整其大小。双击鼠标左键保存图片，按下 “ESC”键或鼠标右键放弃。", 6,
                       24, 328, 48);
  help->WordWrap = true;
  help->AutoSize = false;
  label("当前鼠标位置：X=", 6, 74, 136, 16);
  pX = label("0", 142, 74, 40, 16);
  label("Y=", 186, 74, 20, 16);
  pY = label("0", 206, 74, 40, 16);
  btnOK = new TButton(this);
  btnOK->SetParent(this);
  btnOK->SetCaption("OK");
  btnOK->SetVisible(false);
  btnOK->ModalResult = mrOk;
  btnOK->OnClick = [this](TObject *s) { btnOKClick(s); };
  btnCancel = new TButton(this);
  btnCancel->SetParent(this);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetVisible(false);
  btnCancel->ModalResult = mrCancel;
  btnCancel->OnClick = [this](TObject *s) { btnCancelClick(s); };

  OnPaint = [this](TObject *s) { FormPaint(s); };
  OnKeyDown = [this](TObject *s, WORD &key, TShiftState shift) { FormKeyDown(s, key, shift); };
  OnMouseDown = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseDown(s, b, sh, x, y); };
  OnMouseMove = [this](TObject *s, TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
  OnMouseUp = [this](TObject *s, TMouseButton b, TShiftState sh, int x, int y) { FormMouseUp(s, b, sh, x, y); };
  OnDblClick = [this](TObject *s) { FormDblClick(s); };
  FormCreate();
}

// ScreenBits points into this bitmap's memory and becomes invalid with it.
TCaptureDlg::~TCaptureDlg() {
  if (screen_) DeleteObject(screen_);
}

void TCaptureDlg::FormCreate() {
  // Must run first: it sets the screen size used below, and it takes the picture while this form
  // is not yet on the screen.
  GrabScreen();
  SetBounds(0, 0, ScreenWidth, ScreenHeight);
  Cursor = LoadCursorA(nullptr, IDC_CROSS);
  PanelCorner = 0;
  statPanel->SetBounds(0, 0, statPanel->Width(), statPanel->Height());
}

void TCaptureDlg::GrabScreen() {
  const platform::PixelImage picture = platform::GrabScreenPicture();
  // At least 1 x 1, because a bitmap section cannot be made with a zero size.
  ScreenWidth = std::max(GetSystemMetrics(SM_CXSCREEN), 1);
  ScreenHeight = std::max(GetSystemMetrics(SM_CYSCREEN), 1);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = ScreenWidth;
  // A negative height makes the rows run top-down, so pixel (x, y) is at y * ScreenWidth + x. Rows
  // of 32-bit pixels need no padding.
  info.bmiHeader.biHeight = -ScreenHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void *bits = nullptr;
  screen_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ScreenBits = static_cast<uint32_t *>(bits);
  // Without the bitmap the pointer stays null; SelectionBitmapFile then gives an empty result and
  // Save goes back to the selection.
  if (!ScreenBits) return;
  // Picture and screen metrics may differ in size: pixels outside the picture become black and a
  // surplus is cut off. The mask clears the unused top byte.
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      ScreenBits[size_t(y) * size_t(ScreenWidth) + size_t(x)] =
          x < picture.width && y < picture.height ? picture.At(x, y) & 0xFFFFFFu : 0;
}

// A result of 1 tells Windows the background is done, which avoids a flash of the form's colour
// before FormPaint copies the picture.
void TCaptureDlg::WndProc(TMessage &m) {
  if (m.Msg == WM_ERASEBKGND) {
    // The frozen screen covers everything: nothing to erase.
    m.Result = 1;
    return;
  }
  TForm::WndProc(m);
}

void TCaptureDlg::FormPaint(TObject *) {
  HDC dc = Canvas()->Handle();
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, screen_);
  BitBlt(dc, 0, 0, ScreenWidth, ScreenHeight, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before that is deleted; it is selected again at the next
  // paint and could not be deleted while still selected.
  SelectObject(mem, old);
  DeleteDC(mem);
  if (Selected) DrawFrame(dc);
}

void TCaptureDlg::DrawFrame(HDC dc) {
  HPEN pen = CreatePen(PS_DASH, 2, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle leaves out its right and bottom edge, so 1 is added to put the lines on X2 and Y2
  // themselves. The null brush keeps the picture inside the frame intact.
  Rectangle(dc, X1, Y1, X2 + 1, Y2 + 1);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

void TCaptureDlg::DrawRubberBand(int ax, int ay, int bx, int by) {
  if (!HandleAllocated()) return;
  HDC dc = GetDC(Handle());
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const int oldRop = SetROP2(dc, R2_NOTXORPEN);
  // The two corners may come in any order, since a drag can go up or to the left.
  Rectangle(dc, std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1);
  SetROP2(dc, oldRop);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  ReleaseDC(Handle(), dc);
}

// Restores X1 <= X2 and Y1 <= Y2 after a drag. The range tests in UpdateEdgeCursor and the size
// computed in SelectionBitmapFile rely on this order.
void TCaptureDlg::NormalizeSelection() {
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
}

// Finds the edge under the pointer and leaves it in onEdge_ and Edge for the next FormMouseDown,
// which does no test of its own. Top and bottom are tried before left and right, so at a corner
// the horizontal edge wins. Edge keeps its old value when nothing is hit, and then onEdge_ is
// false.
void TCaptureDlg::UpdateEdgeCursor(int x, int y) {
  onEdge_ = true;
  if (x >= X1 && x <= X2 && std::abs(y - Y1) <= kCaptureEdgeSlack) {
    Edge = 0;
    SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
  } else if (x >= X1 && x <= X2 && std::abs(y - Y2) <= kCaptureEdgeSlack) {
    Edge = 1;
    SetCursor(LoadCursorA(nullptr, IDC_SIZENS));
  } else if (y >= Y1 && y <= Y2 && std::abs(x - X1) <= kCaptureEdgeSlack) {
    Edge = 2;
    SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
  } else if (y >= Y1 && y <= Y2 && std::abs(x - X2) <= kCaptureEdgeSlack) {
    Edge = 3;
    SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
  } else {
    onEdge_ = false;
    const bool inside = x > X1 && x < X2 && y > Y1 && y < Y2;
    SetCursor(LoadCursorA(nullptr, inside ? IDC_SIZEALL : IDC_CROSS));
  }
}

// Keeps the help panel away from the pointer. It moves when the pointer enters the screen quarter
// it occupies; the other two quarters change nothing, so it does not jump back and forth. On a
// 1920 x 1080 screen a pointer at (500, 300) sends the 340 x 96 panel to (1580, 984), and it
// returns once x >= 960 and y >= 540.
void TCaptureDlg::PlaceHelpPanel(int x, int y) {
  if (PanelCorner == 0 && x < ScreenWidth / 2 && y < ScreenHeight / 2) {
    statPanel->SetBounds(ScreenWidth - statPanel->Width(), ScreenHeight - statPanel->Height(), statPanel->Width(),
                         statPanel->Height());
    PanelCorner = 1;
  } else if (PanelCorner == 1 && x >= ScreenWidth / 2 && y >= ScreenHeight / 2) {
    statPanel->SetBounds(0, 0, statPanel->Width(), statPanel->Height());
    PanelCorner = 0;
  }
  pX->SetCaption(std::to_string(x));
  pY->SetCaption(std::to_string(y));
}

void TCaptureDlg::FormKeyDown(TObject *, WORD &key, TShiftState) {
  if (key == VK_ESCAPE) {
    // A zeroed key counts as handled and is not processed further.
    key = 0;
    SetModalResult(mrCancel);
  }
}

void TCaptureDlg::FormMouseDown(TObject *, TMouseButton button, TShiftState, int x, int y) {
  if (button == mbRight) {
    SetModalResult(mrCancel);
    return;
  }
  if (button != mbLeft) return;
  // Once a frame is selected, a press no longer starts a new one; it can only take hold of an edge
  // found by the last mouse move.
  if (!Selected) {
    anchorX_ = CurX = x;
    anchorY_ = CurY = y;
    drawing_ = true;
  } else if (onEdge_) {
    draggingEdge_ = true;
  }
}

void TCaptureDlg::FormMouseMove(TObject *, TShiftState shift, int x, int y) {
  PlaceHelpPanel(x, y);
  // A drag goes on only while the button is really down, so a release that never arrived does not
  // leave the frame following the pointer.
  const bool held = shift.Contains(ssLeft);
  if (drawing_ && held) {
    DrawRubberBand(anchorX_, anchorY_, CurX, CurY);
    CurX = x;
    CurY = y;
    DrawRubberBand(anchorX_, anchorY_, CurX, CurY);
    return;
  }
  if (!Selected) return;
  if (draggingEdge_ && held) {
    DrawRubberBand(X1, Y1, X2, Y2);
    // The dragged side may cross the opposite one: with Y2 at 300, pulling Y1 from 100 to 350
    // leaves them reversed until the button is released. Edge stays the same meanwhile, because
    // the function returns before UpdateEdgeCursor.
    switch (Edge) {
      case 0: Y1 = y; break;
      case 1: Y2 = y; break;
      case 2: X1 = x; break;
      case 3: X2 = x; break;
      default: break;
    }
    DrawRubberBand(X1, Y1, X2, Y2);
    return;
  }
  UpdateEdgeCursor(x, y);
}

void TCaptureDlg::FormMouseUp(TObject *, TMouseButton button, TShiftState, int x, int y) {
  if (button != mbLeft) return;
  if (drawing_) {
    drawing_ = false;
    DrawRubberBand(anchorX_, anchorY_, CurX, CurY);
    // A click without movement selects nothing, and the next press starts afresh.
    if (x == anchorX_ && y == anchorY_) return;
    X1 = anchorX_;
    Y1 = anchorY_;
    X2 = x;
    Y2 = y;
    Selected = true;
    // A drag from (300, 200) to (100, 50) becomes X1 = 100, Y1 = 50, X2 = 300, Y2 = 200.
    NormalizeSelection();
    Invalidate();
  } else if (draggingEdge_) {
    draggingEdge_ = false;
    NormalizeSelection();
    Invalidate();
  }
}

void TCaptureDlg::FormDblClick(TObject *) {
  if (Selected) Save();
}

void TCaptureDlg::btnOKClick(TObject *) { SetModalResult(mrOk); }
void TCaptureDlg::btnCancelClick(TObject *) { SetModalResult(mrCancel); }

// Builds a complete 24-bit BMP file in memory from the pixels strictly inside the frame, so the
// frame lines are not part of it. With X1 = 100 and X2 = 301 the picture starts at column 101 and
// is 200 wide. The minimum with the remaining screen keeps reads from running past the right and
// bottom.
std::vector<uint8_t> TCaptureDlg::SelectionBitmapFile() const {
  const int left = std::max(X1 + 1, 0), top = std::max(Y1 + 1, 0);
  const int width = std::min(X2 - X1 - 1, ScreenWidth - left), height = std::min(Y2 - Y1 - 1, ScreenHeight - top);
  // A frame with less than 2 x 2 pixels inside holds no picture.
  if (!ScreenBits || width < 2 || height < 2) return {};
  // Rows are padded to a multiple of 4 bytes: 101 pixels need 303 bytes and take 304.
  const uint32_t row = uint32_t(((width * 24 + 31) / 32) * 4);
  const uint32_t image = row * uint32_t(height);
  // 54 bytes hold the 14-byte file header and the 40-byte info header. The zero fill supplies the
  // header fields not set below and the row padding.
  std::vector<uint8_t> file(size_t(image) + 54, 0);
  uint8_t *h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  CapturePut32(h + 2, image + 54);
  CapturePut32(h + 10, 54);
  CapturePut32(h + 14, 40);
  CapturePut32(h + 18, uint32_t(width));
  CapturePut32(h + 22, uint32_t(height));
  CapturePut16(h + 26, 1);
  CapturePut16(h + 28, 24);
  CapturePut32(h + 34, image);
  for (int y = 0; y < height; ++y) {
    // Bottom-up rows.
    uint8_t *out = file.data() + 54 + size_t(row) * size_t(height - 1 - y);
    const uint32_t *in = ScreenBits + size_t(top + y) * size_t(ScreenWidth) + size_t(left);
    for (int x = 0; x < width; ++x) {
      // Blue, green, red, as in the screen copy; the fourth byte is dropped.
      out[3 * x] = uint8_t(in[x]);
      out[3 * x + 1] = uint8_t(in[x] >> 8);
      out[3 * x + 2] = uint8_t(in[x] >> 16);
    }
  }
  return file;
}

// Saves the selection. Too little memory, an empty picture or a cancelled file dialog brings the
// help panel back and leaves the frame for another try. Once a name is settled, the dialog closes.
void TCaptureDlg::Save() {
  statPanel->Hide();
  Repaint();
  std::vector<uint8_t> bitmap;
  try {
    bitmap = SelectionBitmapFile();
  } catch (const std::bad_alloc &) {
    MessageBoxA(Handle(), "内存不足，无法保存图片。  ", "错误", MB_ICONERROR);
    statPanel->Show();
    return;
  }
  if (bitmap.empty()) {
    statPanel->Show();
    return;
  }
  BindGdiWrapper();
  // Without the converter only the bitmap format is offered, since that one is written here
  // directly.
  const bool converter = IsGdiWrapperBound();
  static const char kAllFilters[] =
      "PNG(*.PNG) 推荐选用的格式\0*.png\0JPG(*.JPG)\0*.jpg\0位图(*.BMP)\0*.bmp\0GIF(*.GIF)\0*.gif\0";
  static const char kBitmapFilter[] = "位图(*.BMP)\0*.bmp\0";
  // In the same order as the entries of kAllFilters, because the dialog's 1-based filter index
  // picks the extension.
  static const char *const kExtensions[] = {".png", ".jpg", ".bmp", ".gif"};
  // Goes round again only when the user declines to overwrite a file.
  for (;;) {
    char path[512] = {};
    OPENFILENAMEA request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = Handle();
    request.lpstrFilter = converter ? kAllFilters : kBitmapFilter;
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrInitialDir = ".\\";
    request.lpstrTitle = "保存图片";
    // OFN_NOCHANGEDIR keeps the process's working directory, on which relative paths depend. The
    // dialog does not ask about overwriting, because the extension may still be added afterwards;
    // the question comes below, for the final name.
    request.Flags = OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameA(&request)) {
      // Back to the selection.
      statPanel->Show();
      return;
    }
    const int index = converter ? std::clamp(int(request.nFilterIndex), 1, 4) : 3;
    const char *ext = kExtensions[index - 1];
    std::string name = path;
    // With JPG chosen, "shot" becomes "shot.jpg" and "shot.png" becomes "shot.png.jpg".
    if (!CaptureEndsWith(name, ext)) name += ext;
    if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) {
      char question[700];
      // The file named as the platform writes its paths.
      std::snprintf(question, sizeof question, "文件 %s 已存在，覆盖吗？  ", platform::ResolvePath(name.c_str()).c_str());
      if (MessageBoxA(Handle(), question, "确认", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES) continue;
    }
    // The picture is made beside the file and takes its place only when
    // complete: a failed save leaves a file being replaced as it was.
    const std::string temporary = name + ".bmp";
    // For "shot.png" the bitmap goes to "shot.png.bmp" and the converted picture to
    // "shot.png.new.png". For "shot.bmp" both names are "shot.bmp.bmp" and no conversion is
    // needed.
    const std::string made = index == 3 ? temporary : name + ".new" + ext;
    if (CaptureWriteFile(temporary, bitmap) != 0) {
      MessageBoxA(Handle(), "无法写入文件，保存图片失败。  ", "提示", MB_ICONERROR);
    } else if (index != 3 && !ConvertBitmapAA(const_cast<char *>(temporary.c_str()), const_cast<char *>(made.c_str()))) {
      MessageBoxA(Handle(), "保存图片失败。  ", "提示", MB_ICONERROR);
    } else if (!MoveFileExA(made.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      MessageBoxA(Handle(), "无法写入文件，保存图片失败。  ", "提示", MB_ICONERROR);
    }
    // Runs after success and failure alike so that no temporary file stays behind. A file already
    // moved into place no longer has this name, and the call then does nothing.
    DeleteFileA(temporary.c_str());
    if (made != temporary) DeleteFileA(made.c_str());
    break;
  }
  Selected = false;
  SetModalResult(mrOk);
}

// Returns false when the user gives up with ESC or the right button, and true once Save has run to
// its end, also after one of its write or conversion messages.
bool RunScreenCapture(TComponent *owner) {
  TCaptureDlg dialog(owner);
  return dialog.ShowModal() == mrOk;
}
