// Device contexts: making and releasing them, what is selected into them,
// their attributes, saved states and coordinates.
#include <QImage>
#include <QPainter>

#include <cstring>

#include "platform/internal/gdi_objects.h"
#include "platform/internal/window_record.h"

namespace platform {
namespace {

// Keeps GDI-style device contexts in a handle table and gets each one ready to be drawn into. A
// context's current state points at its selected pen, brush, font and bitmap, and each pointer is
// backed by a use count taken when it is stored and dropped when it is released, for saved states
// as well. Attribute calls only change that state; pixels come into play when DrawingDc runs
// Prepare, which finds the target surface afresh and rebuilds the clip rectangles if something
// changed. Painting goes through BeginPaint, which limits the context to the invalid area, and
// ends with EndPaint, which frees the context and shows that area.
Dc *NewDcObject(DcType type, HWND hwnd, HDC &handle) {
  auto dc = std::make_unique<Dc>();
  dc->type = type;
  dc->hwnd = hwnd;
  Dc *raw = dc.get();
  DcState &s = raw->state;
  s.pen = LookupGdi<Pen>(GetStockObject(BLACK_PEN));
  s.brush = LookupGdi<Brush>(GetStockObject(WHITE_BRUSH));
  s.font = LookupGdi<Font>(GetStockObject(SYSTEM_FONT));
  if (type == DcType::Memory) {
    s.bitmap = LookupGdi<Bitmap>(StockBitmapHandle());
  }
  AddUse(s.pen);
  AddUse(s.brush);
  AddUse(s.font);
  AddUse(s.bitmap);
  handle = static_cast<HDC>(InsertGdiObject(std::move(dc)));
  return handle ? raw : nullptr;
}

// For callers that need only the handle; it is null when the object could not be entered in the
// handle table.
HDC NewDc(DcType type, HWND hwnd) {
  HDC handle = nullptr;
  NewDcObject(type, hwnd, handle);
  return handle;
}

// The lookup makes sure the handle names a context, so a pen or bitmap handle passed by mistake is
// not deleted here.
void Release(HDC handle) {
  if (LookupDc(handle)) DeleteGdiHandle(handle);
}

}  // namespace

// Saved states hold uses of their own, so a context destroyed with SaveDC levels still open must
// give those back too, or their objects would stay counted as in use.
Dc::~Dc() {
  ReleaseDcState(state);
  for (DcState &s : saved) ReleaseDcState(s);
}

void ReleaseDcState(DcState &s) {
  // This test must run before the uses are dropped. A count of 1 means this state is the last
  // holder, so the bitmap becomes free for another context; a higher count means a saved or
  // current state still holds it and the tie has to stay.
  if (s.bitmap && s.bitmap->selectedInto && s.bitmap->uses == 1) s.bitmap->selectedInto = nullptr;
  DropUse(s.pen);
  DropUse(s.brush);
  DropUse(s.font);
  DropUse(s.bitmap);
  // Dropping a use may end an object's life, so no pointer to it is left behind.
  s.pen = nullptr;
  s.brush = nullptr;
  s.font = nullptr;
  s.bitmap = nullptr;
}

// Replaces the current state with a copy of another one. The copy and its uses are taken before
// the old state is released, so an object present in both never falls to zero uses in between, and
// from may belong to the context itself.
void SetDcState(Dc &dc, const DcState &from) {
  DcState copy = from;
  AddUse(copy.pen);
  AddUse(copy.brush);
  AddUse(copy.font);
  AddUse(copy.bitmap);
  ReleaseDcState(dc.state);
  dc.state = std::move(copy);
  if (dc.state.bitmap && !dc.state.bitmap->stock) dc.state.bitmap->selectedInto = static_cast<HDC>(dc.handle);
  ClipChanged(dc);
}

// Only sets a mark; the clip rectangles are computed by the next Prepare, so several clip changes
// in a row cost one rebuild.
void ClipChanged(Dc &dc) { dc.clipDirty = true; }

// The DC_PEN stock pen has no fixed colour: it takes the one kept in the context, so SetDCPenColor
// works without selecting the pen again. With no pen at all the result is 0, black.
COLORREF Dc::PenColor() const {
  return state.pen && state.pen->dcPen ? state.dcPenColor : state.pen ? state.pen->color : 0;
}
COLORREF Dc::BrushColor() const {
  return state.brush && state.brush->dcBrush ? state.dcBrushColor : state.brush ? state.brush->color : 0;
}

namespace {

// The whole window's picture for frame contexts, kept with the window. It
// starts as the frame the host draws by default and starts again when the
// window changes size.
QImage *FrameImage(Window &window) {
  // An empty window has no frame picture, and the result is null.
  QSize size(window.rect.right - window.rect.left, window.rect.bottom - window.rect.top);
  if (size.isEmpty()) return nullptr;
  if (window.frame && window.frame->size() == size) return window.frame;
  QImage fresh(size, QImage::Format_RGB32);
  fresh.fill(QColor(255, 255, 255));
  QPainter painter(&fresh);
  painter.setPen(QColor(128, 128, 128));
  // QPainter's outline reaches one pixel past the width and height given, hence the minus 1: for a
  // 10 x 10 window, (0, 0, 9, 9) covers pixels 0 to 9. The inner line uses minus 3 and covers 1 to
  // 8.
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  if (window.BorderWidth() > 1) {
    painter.setPen(QColor(64, 64, 64));
    painter.drawRect(1, 1, size.width() - 3, size.height() - 3);
  }
  painter.end();
  // An existing picture is overwritten in place, so the QImage object keeps its address when the
  // window changes size; only its pixels are replaced.
  if (window.frame) {
    *window.frame = fresh;
  } else {
    window.frame = new QImage(fresh);
  }
  return window.frame;
}

}  // namespace

// Points surface at the pixels to draw into and brings the clip rectangles up to date; false means
// there is nothing to draw on. It has to run before each drawing call, because the window's image
// or the selected bitmap may have been replaced since the last one.
bool Dc::Prepare() {
  // Cleared first so that a failed call leaves no pointer to earlier pixels.
  surface = Surface{};
  showWindow = nullptr;
  switch (type) {
    case DcType::Client:
    case DcType::Paint:
    case DcType::Window: {
      Window *window = OwnWindow(hwnd);
      if (!window) return false;
      QImage *image = ClientImage(*window);
      // A window context on a borderless window keeps the client image, as there is no frame to
      // reach.
      if (type == DcType::Window && window->BorderWidth() > 0) {
        image = FrameImage(*window);
        // A frame context reaches the frame; the client area is the client's.
        RECT c = window->ClientRect();
        QRegion ring = QRegion(image->rect()) - QRegion(c.left, c.top, c.right - c.left, c.bottom - c.top);
        // The ring is compared before it is stored, so repeated drawing into an unchanged frame
        // does not force a clip rebuild each time.
        if (!sysClip || *sysClip != ring) {
          sysClip = ring;
          clipDirty = true;
        }
      }
      if (!image || image->isNull()) return false;
      // The surface is described as 4 bytes per pixel below, so other pixel formats are refused.
      if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32) return false;
      // What a drawing writes goes to the screen, also through a context
      // that is kept and not released (a control's canvas): the pixels are
      // marked, and the host shows what was marked once a turn of the loop.
      // Painting is clipped to the paint's area, which EndPaint shows whole.
      if (type != DcType::Paint) showWindow = window;
      showX = deviceOffset.x;
      showY = deviceOffset.y;
      // Changed areas are reported in window coordinates. The client image starts at the client
      // area's corner, so that corner is added; the frame picture already starts at the window's
      // own corner.
      if (image == window->image) {
        const RECT client = window->ClientRect();
        showX += client.left;
        showY += client.top;
      }
      surface.row0 = image->bits();
      surface.pitch = image->bytesPerLine();
      surface.width = image->width();
      surface.height = image->height();
      surface.bytes = 4;
      break;
    }
    case DcType::Memory:
      if (!state.bitmap) return false;
      surface = SurfaceOf(state.bitmap->info);
      break;
    // A screen context has no pixels here: it serves for attributes and GetDeviceCaps, and drawing
    // into it fails.
    case DcType::Screen: return false;
  }
  if (!surface.Valid()) return false;
  // The clip is rebuilt when it was marked or when the surface moved or changed size; otherwise
  // the rectangles of the previous call are still good.
  if (clipDirty || surface.row0 != preparedRow0 || surface.width != preparedWidth ||
      surface.height != preparedHeight) {
    // Clip coordinates are relative to the device offset, so the surface is shifted back by it: a
    // 100 x 50 surface with offset (10, 5) covers x from -10 to 89 and y from -5 to 44. The system
    // clip and the caller's clip can only narrow this area.
    QRegion area(QRect(-deviceOffset.x, -deviceOffset.y, surface.width, surface.height));
    if (sysClip) area &= *sysClip;
    if (state.clip) area &= *state.clip;
    clipRects.assign(area.begin(), area.end());
    clipBounds = area.boundingRect();
    preparedRow0 = surface.row0;
    preparedWidth = surface.width;
    preparedHeight = surface.height;
    clipDirty = false;
  }
  return true;
}

Dc *LookupDc(HDC handle) { return LookupGdi<Dc>(handle); }

bool SetDeviceResolution(HDC handle, int dpiX, int dpiY) {
  Dc *dc = LookupDc(handle);
  // The lower bound also keeps GetDeviceCaps from dividing by zero.
  if (!dc || dpiX < 1 || dpiY < 1 || dpiX > 10000 || dpiY > 10000) return false;
  dc->dpiX = dpiX;
  dc->dpiY = dpiY;
  return true;
}

// The entry for drawing calls: a context is returned only with a valid surface and current clip
// rectangles, so callers need to test just for null.
Dc *DrawingDc(HDC handle) {
  Dc *dc = LookupDc(handle);
  return dc && dc->Prepare() ? dc : nullptr;
}

}  // namespace platform

using namespace platform;

HDC GetDC(HWND hwnd) {
  if (!hwnd) return NewDc(DcType::Screen, nullptr);
  if (!OwnWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewDc(DcType::Client, hwnd);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return NewDc(DcType::Screen, nullptr);
  if (!OwnWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return NewDc(DcType::Window, hwnd);
}

// The window argument is ignored, since the context knows its own. Memory contexts are refused and
// left alive; they end through DeleteDC.
int ReleaseDC(HWND, HDC handle) {
  Dc *dc = LookupDc(handle);
  if (!dc || dc->type == DcType::Memory) return 0;
  Release(handle);
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint) {
  Window *window = OwnWindow(hwnd);
  if (!window || !paint) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A border that is new (shown, resized, its frame changed) is painted
  // first, as the window manager does before the client area.
  if (window->needsNcPaint) {
    // Cleared before the message is sent, so a BeginPaint made while WM_NCPAINT is handled does
    // not send it again.
    window->needsNcPaint = false;
    if (window->BorderWidth() > 0) {
      SendMessageA(hwnd, WM_NCPAINT, 1, 0);
      // The handler may have destroyed the window, so the earlier pointer cannot be used any more.
      window = OwnWindow(hwnd);
      if (!window) return nullptr;
    }
  }
  std::memset(paint, 0, sizeof *paint);
  // The invalid area and the erase flag are copied before validation and before any further
  // message can change them. With nothing invalid the rectangle is empty, and so is the clip, so
  // drawing reaches no pixel.
  RECT dirty = window->needsPaint ? window->dirty : RECT{};
  bool erase = window->needsErase;
  ValidateAfterPaint(*window);
  HDC handle = nullptr;
  Dc *dc = NewDcObject(DcType::Paint, hwnd, handle);
  if (!dc) return nullptr;
  // Painting reaches only what was invalid.
  dc->sysClip = QRegion(QRect(dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top));
  ClipChanged(*dc);
  paint->hdc = handle;
  paint->rcPaint = dirty;
  paint->fErase = TRUE;
  // Sent only once the context is clipped and the structure is filled, as the handler draws
  // through this handle. A handler that returns 0 did not erase, which leaves fErase TRUE for the
  // caller.
  if (erase) paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(handle), 0) == 0;
  return handle;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *paint) {
  if (paint && paint->hdc) {
    Dc *dc = LookupDc(paint->hdc);
    // Only a context made by BeginPaint is freed here; a handle of another type in the structure
    // is left alone.
    if (dc && dc->type == DcType::Paint) Release(paint->hdc);
  }
  // The painted area shows again, drawn into or not.
  if (Window *window = OwnWindow(hwnd); window && paint) {
    const RECT &r = paint->rcPaint;
    const RECT client = window->ClientRect();
    // rcPaint is in client coordinates and ShowChanged is given window coordinates, hence the
    // client corner added to each side.
    if (r.right > r.left && r.bottom > r.top)
      ShowChanged(*window, r.left + client.left, r.top + client.top, r.right + client.left, r.bottom + client.top);
  }
  return TRUE;
}

HDC CreateCompatibleDC(HDC) { return NewDc(DcType::Memory, nullptr); }

BOOL DeleteDC(HDC handle) {
  if (!LookupDc(handle)) return FALSE;
  Release(handle);
  return TRUE;
}

// Memory and screen contexts were made without a window and give null.
HWND WindowFromDC(HDC handle) {
  Dc *dc = LookupDc(handle);
  return dc ? dc->hwnd : nullptr;
}

int GetDeviceCaps(HDC handle, int index) {
  Dc *dc = LookupDc(handle);
  if (!dc) return 0;
  // The size reported when the context has no surface, as for a screen context.
  int width = 1920, height = 1080;
  if (dc->Prepare()) {
    width = dc->surface.width;
    height = dc->surface.height;
  }
  switch (index) {
    case HORZRES:
    case PHYSICALWIDTH: return width;
    case VERTRES:
    case PHYSICALHEIGHT: return height;
    // Pixels to millimetres at 25.4 mm per inch, in integers: 1920 pixels at 96 dpi give 1920 *
    // 254 / 960 = 508. The 64-bit product keeps large surfaces from overflowing.
    case HORZSIZE: return int(int64_t(width) * 254 / (int64_t(dc->dpiX) * 10));
    case VERTSIZE: return int(int64_t(height) * 254 / (int64_t(dc->dpiY) * 10));
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;  // bit blits, large bitmaps, stretch blits
    default: return 0;
  }
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ objectHandle) {
  Dc *dc = LookupDc(handle);
  GdiObject *object = LookupGdiObject(objectHandle);
  if (!dc || !object) return nullptr;
  DcState &s = dc->state;
  // The new object gains its use before the old one loses its own, so selecting the object that is
  // already selected cannot bring its count to zero.
  auto swap = [](auto *&slot, auto *next) -> HGDIOBJ {
    auto *previous = slot;
    AddUse(next);
    slot = next;
    HGDIOBJ previousHandle = previous ? previous->handle : nullptr;
    DropUse(previous);
    return previousHandle;
  };
  switch (object->kind) {
    case GdiKind::Pen: return swap(s.pen, static_cast<Pen *>(object));
    case GdiKind::Brush: return swap(s.brush, static_cast<Brush *>(object));
    case GdiKind::Font: return swap(s.font, static_cast<Font *>(object));
    case GdiKind::Bitmap: {
      auto *bitmap = static_cast<Bitmap *>(object);
      if (dc->type != DcType::Memory) return nullptr;
      // A bitmap is selected into one context at a time.
      if (bitmap->selectedInto && bitmap->selectedInto != handle && !bitmap->stock) return nullptr;
      Bitmap *previous = s.bitmap;
      // Selecting the same bitmap again changes nothing, and returning here keeps the next lines
      // from touching its tie to this context.
      if (previous == bitmap) return objectHandle;
      // A count of 1 means only the current state holds the old bitmap, so it is free for other
      // contexts. If a saved state holds it as well it stays tied here, since RestoreDC may bring
      // it back.
      if (previous && previous->uses == 1) previous->selectedInto = nullptr;
      if (!bitmap->stock) bitmap->selectedInto = handle;
      HGDIOBJ result = swap(s.bitmap, bitmap);
      ClipChanged(*dc);
      return result;
    }
    case GdiKind::Region: {
      // A region is not kept as a selected object: it becomes the clip, and the returned value is
      // the region kind cast to a handle, not a previous object.
      int kind = SelectClipRgn(handle, objectHandle);
      return reinterpret_cast<HGDIOBJ>(intptr_t(kind));
    }
    case GdiKind::Dc: break;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT kind) {
  Dc *dc = LookupDc(handle);
  if (!dc) return nullptr;
  const DcState &s = dc->state;
  switch (kind) {
    case OBJ_PEN: return s.pen ? s.pen->handle : nullptr;
    case OBJ_BRUSH: return s.brush ? s.brush->handle : nullptr;
    case OBJ_FONT: return s.font ? s.font->handle : nullptr;
    case OBJ_BITMAP: return s.bitmap ? s.bitmap->handle : nullptr;
    default: return nullptr;
  }
}

// The saved copy takes its own uses, so objects deselected later stay counted until the level is
// restored or the context dies. The first save returns 1, the next 2.
int SaveDC(HDC handle) {
  Dc *dc = LookupDc(handle);
  if (!dc) return 0;
  DcState copy = dc->state;
  AddUse(copy.pen);
  AddUse(copy.brush);
  AddUse(copy.font);
  AddUse(copy.bitmap);
  dc->saved.push_back(std::move(copy));
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int level) {
  Dc *dc = LookupDc(handle);
  if (!dc || level == 0) return FALSE;
  int count = int(dc->saved.size());
  // A negative level counts back from the newest: with 3 saved states, -1 gives 3 and -3 gives 1,
  // while -4 gives 0 and fails.
  int target = level > 0 ? level : count + 1 + level;
  if (target < 1 || target > count) return FALSE;
  // The state is copied out before the loop removes it; that level and every newer one are then
  // discarded, so a level can be restored only once.
  SetDcState(*dc, dc->saved[size_t(target - 1)]);
  while (int(dc->saved.size()) >= target) {
    ReleaseDcState(dc->saved.back());
    dc->saved.pop_back();
  }
  // What the restored state has selected belongs to this context again.
  if (dc->state.bitmap && !dc->state.bitmap->stock) dc->state.bitmap->selectedInto = handle;
  return TRUE;
}

namespace {

// The shared body of the attribute setters: field picks a member by reference, and the old value
// is returned. Range checks are left to the callers, and failed is returned only for a bad handle.
template <class T, class F>
T Exchange(HDC handle, T failed, F &&field, T value) {
  Dc *dc = LookupDc(handle);
  if (!dc) return failed;
  T &slot = field(dc->state);
  T previous = slot;
  slot = value;
  return previous;
}

template <class T, class F>
T Read(HDC handle, T failed, F &&field) {
  Dc *dc = LookupDc(handle);
  return dc ? field(dc->state) : failed;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // The top byte is dropped, so a stored colour can never equal CLR_INVALID: 0xFF0000FF is kept as
  // 0x0000FF.
  return Exchange<COLORREF>(dc, CLR_INVALID, [](DcState &s) -> COLORREF & { return s.textColor; }, color & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState &s) { return s.textColor; }); }
COLORREF SetBkColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, CLR_INVALID, [](DcState &s) -> COLORREF & { return s.bkColor; }, color & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) { return Read<COLORREF>(dc, CLR_INVALID, [](DcState &s) { return s.bkColor; }); }
int SetBkMode(HDC dc, int mode) {
  // Valid modes start at 1, so 0 can mean failure here and for a bad handle alike.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return Exchange<int>(dc, 0, [](DcState &s) -> int & { return s.bkMode; }, mode);
}
int GetBkMode(HDC dc) { return Read<int>(dc, 0, [](DcState &s) { return s.bkMode; }); }
int SetROP2(HDC dc, int mode) {
  if (mode < R2_BLACK || mode > R2_WHITE) return 0;
  return Exchange<int>(dc, 0, [](DcState &s) -> int & { return s.rop2; }, mode);
}
int GetROP2(HDC dc) { return Read<int>(dc, 0, [](DcState &s) { return s.rop2; }); }
UINT SetTextAlign(HDC dc, UINT align) {
  // Zero is a valid alignment (left and top), so failure needs GDI_ERROR instead.
  return Exchange<UINT>(dc, GDI_ERROR, [](DcState &s) -> UINT & { return s.textAlign; }, align);
}
UINT GetTextAlign(HDC dc) { return Read<UINT>(dc, GDI_ERROR, [](DcState &s) { return s.textAlign; }); }
int SetStretchBltMode(HDC dc, int mode) {
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  return Exchange<int>(dc, 0, [](DcState &s) -> int & { return s.stretchMode; }, mode);
}
int GetStretchBltMode(HDC dc) { return Read<int>(dc, 0, [](DcState &s) { return s.stretchMode; }); }
int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) return 0;
  return Exchange<int>(dc, 0, [](DcState &s) -> int & { return s.polyFillMode; }, mode);
}
int GetPolyFillMode(HDC dc) { return Read<int>(dc, 0, [](DcState &s) { return s.polyFillMode; }); }
COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, CLR_INVALID, [](DcState &s) -> COLORREF & { return s.dcBrushColor; },
                            color & 0xFFFFFF);
}
COLORREF SetDCPenColor(HDC dc, COLORREF color) {
  return Exchange<COLORREF>(dc, CLR_INVALID, [](DcState &s) -> COLORREF & { return s.dcPenColor; },
                            color & 0xFFFFFF);
}

namespace {

// Sets or shifts one origin of the state. The old point is handed out before the change: (10, 20)
// offset by (-3, 5) becomes (7, 25), and previous receives (10, 20).
BOOL SetPoint(HDC handle, POINT DcState::*field, int x, int y, POINT *previous, bool offset) {
  Dc *dc = LookupDc(handle);
  if (!dc) return FALSE;
  POINT &p = dc->state.*field;
  if (previous) *previous = p;
  p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}

BOOL GetPoint(HDC handle, POINT DcState::*field, POINT *out) {
  Dc *dc = LookupDc(handle);
  if (!dc || !out) return FALSE;
  *out = dc->state.*field;
  return TRUE;
}

}  // namespace

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT *previous) {
  return SetPoint(dc, &DcState::brushOrg, x, y, previous, false);
}
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT *previous) {
  return SetPoint(dc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC dc, POINT *origin) { return GetPoint(dc, &DcState::viewportOrg, origin); }
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT *previous) {
  return SetPoint(dc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT *previous) {
  return SetPoint(dc, &DcState::windowOrg, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC dc, POINT *origin) { return GetPoint(dc, &DcState::windowOrg, origin); }

BOOL LPtoDP(HDC handle, POINT *points, int count) {
  Dc *dc = LookupDc(handle);
  // A null array is accepted only with a count of 0, which succeeds and does nothing.
  if (!dc || (!points && count > 0) || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = POINT{dc->ToDeviceX(points[i].x), dc->ToDeviceY(points[i].y)};
  return TRUE;
}

BOOL DPtoLP(HDC handle, POINT *points, int count) {
  Dc *dc = LookupDc(handle);
  if (!dc || (!points && count > 0) || count < 0) return FALSE;
  const DcState &s = dc->state;
  // The inverse of LPtoDP: with window origin 5 and viewport origin 20, logical 0 is device 15,
  // and 15 + 5 - 20 gives 0 again.
  for (int i = 0; i < count; ++i)
    points[i] = POINT{points[i].x + s.windowOrg.x - s.viewportOrg.x, points[i].y + s.windowOrg.y - s.viewportOrg.y};
  return TRUE;
}
