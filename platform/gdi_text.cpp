// Fonts and text. Faces map to the installed fonts; each character is drawn
// once by Qt into a cached mask and from then on copied by our own code, so
// text costs little and looks the same on every run (no antialiasing unless a
// font asks for it). Text arrives as GBK and turns into Unicode here.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <atomic>
#include <list>
#include <cstring>
#include <map>
#include <type_traits>
#include <vector>

#include "platform/gbk.h"
#include "platform/internal/gdi_objects.h"
#include "platform/qtext.h"

namespace platform {

// One character of one face. AdvanceOf creates it with the advance alone, and DrawMask fills in
// the rest when the character is first painted. DropMasks can empty the mask again, while the
// object and its advance live as long as the face. A reader of the mask must therefore finish
// before the next GlyphOf call, which may drop it.
struct Glyph {
  int advance = 0;
  bool masked = false;  // the mask below was drawn (measuring needs only the advance)
  int left = 0, top = 0;  // of the mask, from the cell's top-left corner
  int width = 0, height = 0;  // 0 when the character has no ink
  // An antialiased glyph's coverage, row by row.
  std::vector<uint8_t> alpha;
  // Without antialiasing a glyph is only runs of whole pixels (a large
  // character takes a tenth of its coverage's bytes): runs of row y are
  // runs[rowStart[y] .. rowStart[y + 1]), as (x, length).
  bool solid = false;
  // Holds height + 1 entries, so the last row needs no special case. A row with pixels 2 to 4 and
  // 7 inked has the runs (2, 3) and (7, 1); if the row below it is blank, rowStart is {0, 2, 2}.
  std::vector<uint32_t> rowStart;
  std::vector<std::pair<uint16_t, uint16_t>> runs;
};

// Metrics and glyphs for one combination of size, weight, slant, smoothing and family, shared by
// the fonts that resolve to it. It enters itself by address in the list behind FacesByUse, hence
// no copying. Underline, strikeout and escapement belong to the Font, not to the face.
struct FontFace {
  QFont font;
  bool rendered = false;  // false without a GUI: fixed metrics, nothing drawn
  bool antialias = false;
  // Ascent and descent add up to the cell height. These defaults describe a 12 pixel font; Resolve
  // overwrites them.
  int ascent = 10, descent = 2, internalLeading = 0, externalLeading = 0;
  int aveCharWidth = 6, maxCharWidth = 12;
  // The underline is measured downwards from the baseline, the strikeout upwards from it.
  int underlinePos = 1, strikeOutPos = 3, lineWidth = 1;
  bool fixedPitch = false;
  // Decides only the character set that GetTextMetricsA reports.
  bool cjk = true;
  // The Chinese monospaced faces give a byte of GBK half the character height.
  int halfWidth = 0;
  // Two-level lookup by UTF-16 unit: high byte picks the page, low byte the slot, so U+4E2D is
  // slot 0x2D of page 0x4E. Pages appear on first use. The pointers do not own; the glyphs list
  // below does, and its heap objects stay put as it grows.
  std::array<std::unique_ptr<std::array<Glyph *, 256>>, 256> pages{};
  std::vector<std::unique_ptr<Glyph>> glyphs;
  size_t maskBytes = 0;  // held by the masks of the glyphs

  FontFace();
  FontFace(const FontFace &) = delete;
  FontFace &operator=(const FontFace &) = delete;
  ~FontFace();

  int Height() const { return ascent + descent; }
  // The character's glyph with its advance, from the font's metrics alone.
  Glyph &AdvanceOf(char16_t c);
  // The same with its mask drawn, for painting.
  const Glyph &GlyphOf(char16_t c);
  // Frees the pixels of the whole face but keeps its advances, so measuring goes on at no cost and
  // painting draws the masks anew.
  void DropMasks();

 private:
  void DrawMask(Glyph &glyph, char16_t c);
  // This face's place among the live faces, most recently drawn first.
  std::list<FontFace *>::iterator use_;
};

// The masks one face keeps: a few hundred characters of a huge font would
// otherwise hold hundreds of megabytes. Past this the face's masks are
// dropped and drawn again when painted.
constexpr size_t kFaceMaskBudget = size_t(8) << 20;
// The faces kept for fonts made anew for every paint; faces that fonts in
// use hold stay with them.
constexpr size_t kFaceCacheSize = 64;
// The masks of all faces together: past this the faces drawn least
// recently give theirs up, however many fonts are held.
constexpr size_t kAllMasksBudget = size_t(64) << 20;

// Counts runs of DrawMask, including those that find no ink and those that repeat a dropped mask.
std::atomic<uint64_t> g_masksDrawn{0};
size_t g_cachedFaces = 0;
// Must stay the sum of maskBytes over the live faces: DrawMask adds to both, DropMasks and the
// destructor take away.
size_t g_maskBytes = 0;  // of every live face

// Kept to the end of the process: faces held by statics go after it.
std::list<FontFace *> &FacesByUse() {
  static auto *faces = new std::list<FontFace *>;
  return *faces;
}

FontFace::FontFace() {
  // A new face counts as the most recently drawn. The iterator kept in use_ stays valid when
  // GlyphOf splices the node to the front, so neither moving nor erasing a face needs a search.
  FacesByUse().push_front(this);
  use_ = FacesByUse().begin();
}

FontFace::~FontFace() {
  // The masks die with the face, so their bytes leave the total here; otherwise the shared budget
  // would shrink for good with every face deleted.
  g_maskBytes -= maskBytes;
  FacesByUse().erase(use_);
}

namespace {

// Qt's font classes need a QGuiApplication. With a plain QCoreApplication, or none at all, the
// cast gives null and Resolve falls back to fixed metrics.
bool HaveGui() { return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr; }

// ---- GBK ---------------------------------------------------------------------

constexpr int kLeadFirst = 0x81, kLeadLast = 0xFE, kTrailFirst = 0x40, kTrailLast = 0xFE;
// 191 trail values per lead byte, the row length of the table. The pair B0 A1 sits at (0xB0 -
// 0x81) * 191 + (0xA1 - 0x40) = 47 * 191 + 97 = 9074.
constexpr int kTrails = kTrailLast - kTrailFirst + 1;

// Every two-byte GBK code in one table, filled by one pass of the converter.
const std::vector<char16_t> &DoubleByteTable() {
  // Built on the first call and then shared, so decoding a character is a table lookup rather than
  // a run of the converter.
  static const std::vector<char16_t> table = [] {
    // Entries that the loop below does not reach keep the question mark.
    std::vector<char16_t> t(size_t(kLeadLast - kLeadFirst + 1) * kTrails, u'?');
    std::string all;
    all.reserve(t.size() * 3);
    for (int lead = kLeadFirst; lead <= kLeadLast; ++lead) {
      for (int trail = kTrailFirst; trail <= kTrailLast; ++trail) {
        all.push_back(char(lead));
        all.push_back(char(trail));
        // The line feed lies below the trail range, so it cannot be taken for half of a pair. It
        // marks where each pair's result ends, which keeps the entries in step even if a pair
        // converts to more or less than one unit.
        all.push_back('\n');
      }
    }
    std::u16string text = GbkToUtf16(all);
    size_t at = 0;
    for (size_t i = 0; i < t.size() && at <= text.size(); ++i) {
      size_t end = text.find(u'\n', at);
      if (end == std::u16string::npos) break;
      // Only a result of exactly one UTF-16 unit fits the table; an empty or longer one becomes
      // the replacement character.
      if (end == at + 1) t[i] = text[at];
      else t[i] = u'\uFFFD';
      at = end + 1;
    }
    return t;
  }();
  return table;
}

// The byte count travels with the code because the API counts in bytes: the dx and extents arrays
// and the fitted length are all indexed by byte of the GBK text.
struct Char {
  char16_t code;
  int bytes;  // 1 or 2
};

// The characters of GBK text, each with its byte count.
void Decode(const char *text, int length, std::vector<Char> &out) {
  out.clear();
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const std::vector<char16_t> &table = DoubleByteTable();
  for (int i = 0; i < length;) {
    unsigned b = p[i];
    if (b < 0x80) {
      out.push_back(Char{char16_t(b), 1});
      ++i;
    } else if (i + 1 < length && platform::IsGbkLead(uint8_t(b)) && platform::IsGbkTrail(p[i + 1])) {
      // The lead and trail checks keep this index inside the table, so they must not accept bytes
      // outside 81..FE and 40..FE.
      out.push_back(Char{table[size_t(b - kLeadFirst) * kTrails + (p[i + 1] - kTrailFirst)], 2});
      i += 2;
    } else {
      // A stray byte, or a lead byte cut off at the end of the text, uses up one byte only, so
      // decoding picks up again at the next one.
      out.push_back(Char{u'\uFFFD', 1});
      ++i;
    }
  }
}

// ---- faces -------------------------------------------------------------------

const char *const kCjkFace = "WenQuanYi Micro Hei";
const char *const kCjkMonoFace = "WenQuanYi Micro Hei Mono";

// The installed family for a face name the system asks for.
QString FamilyFor(const QString &face, bool &cjk) {
  static const std::map<QString, std::pair<const char *, bool>> known = {
      {QString::fromUtf16(u"宋体"), {kCjkMonoFace, true}},
      {QString::fromUtf16(u"新宋体"), {kCjkMonoFace, true}},
      {QString::fromUtf16(u"黑体"), {kCjkFace, true}},
      {QString::fromUtf16(u"隶书"), {kCjkFace, true}},
      {QString::fromUtf16(u"楷体_GB2312"), {kCjkFace, true}},
      {QString::fromUtf16(u"仿宋_GB2312"), {kCjkFace, true}},
      {QStringLiteral("system"), {kCjkMonoFace, true}},
      {QStringLiteral("fixedsys"), {kCjkMonoFace, true}},
      {QStringLiteral("tahoma"), {"DejaVu Sans", false}},
      {QStringLiteral("arial"), {"DejaVu Sans", false}},
      {QStringLiteral("verdana"), {"DejaVu Sans", false}},
      {QStringLiteral("ms sans serif"), {"DejaVu Sans", false}},
      {QStringLiteral("microsoft sans serif"), {"DejaVu Sans", false}},
      {QStringLiteral("courier new"), {"DejaVu Sans Mono", false}},
      {QStringLiteral("courier"), {"DejaVu Sans Mono", false}},
      {QStringLiteral("times new roman"), {"DejaVu Serif", false}},
  };
  // The Latin keys are in lower case, so "Arial" is found by its lowered form. Lowering would turn
  // the GB2312 in two of the Chinese names into gb2312, which is no key; the second lookup,
  // without lowering, finds those.
  auto it = known.find(face.trimmed().toLower());
  if (it == known.end()) it = known.find(face.trimmed());
  // An unknown face gets the proportional Chinese family, so text in either script can still be
  // drawn.
  if (it == known.end()) {
    cjk = true;
    return QString::fromLatin1(kCjkFace);
  }
  cjk = it->second.second;
  return QString::fromLatin1(it->second.first);
}

// Resolved faces stay, with their glyphs, in a cache of the most recently
// used ones: code that makes and deletes a font for every paint finds the
// face of the last paint.
std::shared_ptr<FontFace> Resolve(const LOGFONTA &log) {
  using Entry = std::pair<std::string, std::shared_ptr<FontFace>>;
  // The list holds the order and the faces, the map the way to a list node by key. Both must
  // change together; list iterators survive splicing, so a hit moves its node without touching the
  // map.
  static std::list<Entry> recent;  // most recently used first
  static std::map<std::string, std::list<Entry>::iterator> cache;
  char face[LF_FACESIZE + 1] = {};
  // The extra zero byte in the buffer ends the name even if all LF_FACESIZE bytes are in use.
  std::memcpy(face, log.lfFaceName, LF_FACESIZE);
  bool antialias = log.lfQuality == ANTIALIASED_QUALITY || log.lfQuality == CLEARTYPE_QUALITY;
  // Only what alters metrics or masks goes into the key. Underline, strikeout and escapement are
  // applied by DrawChars, so a plain font and its underlined twin share one face and its masks. A
  // new setting that affects the glyphs has to be added here.
  std::string key = std::to_string(log.lfHeight) + '|' + std::to_string(log.lfWidth) + '|' +
                    std::to_string(log.lfWeight) + '|' + std::to_string(log.lfItalic != 0) + '|' +
                    std::to_string(antialias) + '|' + face;
  if (auto found = cache.find(key); found != cache.end()) {
    recent.splice(recent.begin(), recent, found->second);
    return found->second->second;
  }

  auto f = std::make_shared<FontFace>();
  recent.emplace_front(key, f);
  cache[key] = recent.begin();
  // Dropping an entry releases only the cache's share; a Font that holds the face keeps it alive.
  // The map entry goes first, while its key can still be read from the node.
  while (recent.size() > kFaceCacheSize) {
    cache.erase(recent.back().first);
    recent.pop_back();
  }
  g_cachedFaces = recent.size();
  f->antialias = antialias;
  if (!HaveGui()) {
    // Widening to 64 bits before taking the absolute value keeps the smallest 32-bit height from
    // overflowing. A height of 12 gives an average width of 6, descent 2 and ascent 10.
    int h = log.lfHeight == 0 ? 12 : int(std::min<int64_t>(std::abs(int64_t(log.lfHeight)), 2000));
    f->aveCharWidth = std::max(1, h / 2);
    f->maxCharWidth = h;
    f->descent = std::max(1, h / 6);
    f->ascent = h - f->descent;
    f->fixedPitch = true;
    return f;
  }
  f->rendered = true;
  QFont font;
  QString family = FamilyFor(FromGbk(face), f->cjk);
  // The second family supplies characters that the first one lacks, above all Chinese ones in a
  // Latin face.
  font.setFamilies({family, QString::fromLatin1(kCjkFace)});
  font.setStyleStrategy(QFont::StyleStrategy((antialias ? QFont::PreferAntialias : QFont::NoAntialias) |
                                             QFont::NoSubpixelAntialias));
  font.setHintingPreference(QFont::PreferFullHinting);
  // Characters are placed one by one at their own advance, so kerning between pairs would make
  // Qt's widths disagree with ours.
  font.setKerning(false);
  int weight = log.lfWeight <= 0 ? FW_NORMAL : std::clamp(int(log.lfWeight), 100, 900);
  font.setWeight(QFont::Weight(weight));
  font.setItalic(log.lfItalic != 0);
  // Negative heights give the character height, positive ones the cell's.
  const int wanted = std::clamp(log.lfHeight == 0 ? -12 : int(log.lfHeight), -2000, 2000);
  int pixels = std::abs(wanted);
  font.setPixelSize(std::max(1, pixels));
  // The Chinese system faces' cell is their character height: both rules agree.
  const bool cellIsEm = family == QLatin1String(kCjkMonoFace);
  if (wanted > 0 && !cellIsEm) {
    // Scales the pixel size until ascent plus descent match the wanted cell. Wanting 16 where 16
    // pixels give a cell of 19 leads to 16 * 16 / 19, rounded to 13. Rounding and hinting can keep
    // it from settling, hence the limit of three rounds.
    for (int round = 0; round < 3; ++round) {
      QFontMetrics m(font);
      int cell = m.ascent() + m.descent();
      if (cell == wanted || cell <= 0) break;
      pixels = std::max(1, int(std::lround(double(pixels) * wanted / cell)));
      font.setPixelSize(pixels);
    }
  }
  if (log.lfWidth > 0) {
    QFontMetrics m(font);
    int natural = std::max(1, m.averageCharWidth());
    // Stretch is a percentage of the natural width: a width of 8 over a natural 6 gives 133. A
    // requested width of 0 or less leaves the font as it is.
    font.setStretch(std::clamp(int(log.lfWidth) * 100 / natural, 1, 4000));
  }
  QFontMetrics m(font);
  f->font = font;
  f->ascent = m.ascent();
  f->descent = m.descent();
  f->internalLeading = std::max(0, f->Height() - font.pixelSize());
  f->externalLeading = std::max(0, m.leading());
  f->aveCharWidth = std::max(1, m.horizontalAdvance(QLatin1Char('x')));
  f->maxCharWidth = std::max(m.maxWidth(), f->aveCharWidth);
  f->underlinePos = std::max(1, m.underlinePos());
  f->strikeOutPos = m.strikeOutPos();
  f->lineWidth = std::max(1, m.lineWidth());
  // Taken from the real widths of a narrow and a wide letter, not from the face's name.
  f->fixedPitch = m.horizontalAdvance(QLatin1Char('i')) == m.horizontalAdvance(QLatin1Char('W'));
  // Replaces Qt's metrics so that the cell is exactly the character height. At 16 pixels: ascent
  // round(13.76) = 14, descent 2, half width 8. The descent is what remains, so the sum holds
  // whatever the rounding.
  if (cellIsEm) {
    const int em = font.pixelSize();
    f->ascent = std::max(1, int(std::lround(em * 0.86)));
    f->descent = std::max(0, em - f->ascent);
    f->internalLeading = 0;
    f->halfWidth = std::max(1, font.pixelSize() / 2);
    f->aveCharWidth = f->halfWidth;
    f->maxCharWidth = 2 * f->halfWidth;
    f->fixedPitch = true;
  }
  return f;
}

}  // namespace

// Gives other code the same mapping and the same fallback order that Resolve uses.
QStringList FontFamiliesFor(const QString &face) {
  bool cjk = false;
  return {FamilyFor(face, cjk), QString::fromLatin1(kCjkFace)};
}

// True for the faces that Resolve gives a cell equal to their character height and half-width
// bytes.
bool CellFace(const QString &face) {
  bool cjk = false;
  return FamilyFor(face, cjk) == QLatin1String(kCjkMonoFace);
}

Glyph &FontFace::AdvanceOf(char16_t c) {
  auto &page = pages[c >> 8];
  // make_unique value-initialises the array, so all slots of a new page start out null, which is
  // how a character not yet measured is told apart.
  if (!page) page = std::make_unique<std::array<Glyph *, 256>>();
  Glyph *&slot = (*page)[c & 0xFF];
  if (slot) return *slot;
  auto glyph = std::make_unique<Glyph>();
  if (!rendered) {
    // The half and full width rule of the monospaced faces, applied to the fixed metrics: with an
    // average width of 6, ASCII advances 6 and everything else 12.
    glyph->advance = c < 0x80 ? aveCharWidth : 2 * aveCharWidth;
  } else if (c == u'\t') {
    // Tabs take no room by themselves; DrawTextA works out their width when DT_EXPANDTABS asks for
    // it.
    glyph->advance = 0;
  } else if (halfWidth > 0) {
    // Forced rather than measured, so that columns line up by byte count. At 12 pixels an ASCII
    // letter takes 6 and a Chinese character 12.
    glyph->advance = c < 0x80 ? halfWidth : 2 * halfWidth;
  } else {
    glyph->advance = QFontMetrics(font).horizontalAdvance(QString{QChar(c)});
  }
  slot = glyph.get();
  glyphs.push_back(std::move(glyph));
  return *slot;
}

const Glyph &FontFace::GlyphOf(char16_t c) {
  Glyph &glyph = AdvanceOf(c);
  std::list<FontFace *> &faces = FacesByUse();
  // Moved to the front before any drawing, so the eviction walk in DrawMask, which starts at the
  // back, comes to this face last.
  if (use_ != faces.begin()) faces.splice(faces.begin(), faces, use_);
  if (!glyph.masked) {
    // Set even for characters that are not drawn, so that spaces and control characters are not
    // tried again at each paint.
    glyph.masked = true;
    if (rendered && c >= 0x20 && c != 0x7F && c != u'\t') DrawMask(glyph, c);
  }
  return glyph;
}

void FontFace::DropMasks() {
  for (auto &glyph : glyphs) {
    glyph->masked = false;
    glyph->width = glyph->height = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity and the
    // budgets would then count wrongly.
    std::vector<uint8_t>().swap(glyph->alpha);
    std::vector<uint32_t>().swap(glyph->rowStart);
    std::vector<std::pair<uint16_t, uint16_t>>().swap(glyph->runs);
    glyph->solid = false;
  }
  g_maskBytes -= maskBytes;
  maskBytes = 0;
}

// Draws the character once through Qt and keeps its inked pixels.
void FontFace::DrawMask(Glyph &g, char16_t c) {
  ++g_masksDrawn;
  QFontMetrics m(font);
  const QString text{QChar(c)};
  // The ink's box from the font's metrics, with room for italic overhang
  // and hinting; the image is no larger than the character needs.
  const QRect ink = m.boundingRect(QChar(c));
  // Grows with the font: a cell height of 16 gives 4 pixels on each side.
  const int pad = 2 + Height() / 8;
  const int left = std::min(0, ink.left()) - pad;
  const int right = std::max(g.advance, ink.right() + 1) + pad;
  const int top = std::min(-ascent, ink.top()) - pad;
  const int bottom = std::max(descent, ink.bottom() + 1) + pad;
  QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
  image.fill(0);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, antialias);
  painter.setRenderHint(QPainter::Antialiasing, antialias);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The pen's origin: left edge of the cell, on the baseline.
  const int originX = -left, originY = -top;
  painter.drawText(QPoint(originX, originY), text);
  painter.end();
  // Starts as an inverted box; x1 still at -1 after the scan means that no pixel had any ink.
  int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] >> 24) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  // A blank character stays marked as masked with zero size, so DrawGlyph skips it and no bytes
  // are counted.
  if (x1 < 0) return;
  Glyph mask;
  mask.width = x1 - x0 + 1;
  mask.height = y1 - y0 + 1;
  if (antialias) {
    mask.alpha.resize(size_t(mask.width) * size_t(mask.height));
    for (int y = 0; y < mask.height; ++y) {
      const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y0 + y));
      for (int x = 0; x < mask.width; ++x) mask.alpha[size_t(y) * size_t(mask.width) + size_t(x)] = uint8_t(line[x0 + x] >> 24);
    }
  } else {
    mask.solid = true;
    mask.rowStart.reserve(size_t(mask.height) + 1);
    for (int y = 0; y < mask.height; ++y) {
      // Recorded before the row's runs are added, so a row without runs gets the same start as the
      // next one.
      mask.rowStart.push_back(uint32_t(mask.runs.size()));
      const auto *line = reinterpret_cast<const uint32_t *>(image.constScanLine(y0 + y)) + x0;
      for (int x = 0; x < mask.width;) {
        // Half coverage or more counts as a whole pixel. The box was taken from any coverage above
        // 0, so its border rows may end up without runs.
        if ((line[x] >> 24) < 128) {
          ++x;
          continue;
        }
        const int start = x;
        while (x < mask.width && (line[x] >> 24) >= 128) ++x;
        mask.runs.emplace_back(uint16_t(start), uint16_t(x - start));
      }
    }
    mask.rowStart.push_back(uint32_t(mask.runs.size()));
    mask.runs.shrink_to_fit();
  }
  const size_t bytes = mask.alpha.size() + mask.rowStart.size() * sizeof(mask.rowStart[0]) +
                       mask.runs.size() * sizeof(mask.runs[0]);
  // Checked before this mask is added. Everything the face holds is dropped at once, not glyph by
  // glyph, and a single mask larger than the budget is still kept.
  if (maskBytes + bytes > kFaceMaskBudget) DropMasks();
  g.masked = true;  // the caller's glyph is drawn now
  // Turns image coordinates into offsets from the cell's corner. With the origin at (4, 18), an
  // ascent of 14 and the first ink at (5, 6), left is 5 - 4 = 1 and top is 6 - (18 - 14) = 2.
  g.left = x0 - originX;
  g.top = y0 - (originY - ascent);
  g.width = mask.width;
  g.height = mask.height;
  g.solid = mask.solid;
  g.alpha = std::move(mask.alpha);
  g.rowStart = std::move(mask.rowStart);
  g.runs = std::move(mask.runs);
  maskBytes += bytes;
  // Past the shared budget the loop below empties other faces from the back of the list. DropMasks
  // lowers this total but leaves the list alone, so walking it meanwhile is sound. This face is
  // skipped, since its caller is about to draw the new mask.
  g_maskBytes += bytes;
  // Other faces give up their masks, least recently drawn first.
  for (auto it = FacesByUse().rbegin(); g_maskBytes > kAllMasksBudget && it != FacesByUse().rend(); ++it)
    if (*it != this && (*it)->maskBytes > 0) (*it)->DropMasks();
}

uint64_t GlyphMasksDrawn() { return g_masksDrawn.load(); }
size_t CachedFontFaces() { return g_cachedFaces; }
size_t GlyphMaskBytes() { return g_maskBytes; }

FontFace &FaceOf(Font &font) {
  // Resolved at first use, so creating a font costs no font lookup. The Font then shares
  // ownership, which keeps its face through evictions from the cache.
  if (!font.face) font.face = Resolve(font.log);
  return *font.face;
}

namespace {

// Every font handle of this file is made here, with its own copy of the description.
HFONT NewFont(const LOGFONTA &log, bool stock) {
  auto font = std::make_unique<Font>();
  font->log = log;
  // Callers may pass a name that fills the whole array; later code reads it as a C string.
  font->log.lfFaceName[LF_FACESIZE - 1] = 0;
  font->stock = stock;
  return InsertGdiObject(std::move(font));
}

// The selected font's face; a context always has a font.
FontFace &FaceOf(Dc &dc) {
  // A context without a font gets the stock system font on first need. Callers rely on this and
  // read dc.state.font right after calling FaceOf.
  if (!dc.state.font) {
    dc.state.font = LookupGdi<Font>(GetStockObject(SYSTEM_FONT));
    AddUse(dc.state.font);
  }
  return FaceOf(*dc.state.font);
}

// Thread-confined scratch for decoded text.
std::vector<Char> &Scratch() {
  static std::vector<Char> chars;
  return chars;
}

int Advance(FontFace &face, const Char &c) { return face.AdvanceOf(c.code).advance; }

// Mixes c over d with weight a of 255, channel by channel; the top byte of the result is 0. Adding
// 127 rounds to the nearest: black over white at a = 128 gives (255 * 127 + 127) / 255 = 127.
// Weights 0 and 255 return d's and c's channels unchanged.
uint32_t Blend(uint32_t d, uint32_t c, unsigned a) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    unsigned dc = (d >> s) & 0xFF, cc = (c >> s) & 0xFF;
    out |= ((cc * a + dc * (255 - a) + 127) / 255) << s;
  }
  return out;
}

// Copies a glyph's mask in the text colour to device (x, y), clipped.
void DrawGlyph(Dc &dc, const Glyph &g, int x, int y, uint32_t color) {
  if (g.width <= 0 || g.height <= 0) return;
  // The box and the clip are in device coordinates; deviceOffset is added only where pixels of the
  // surface are touched.
  QRect box(x + g.left, y + g.top, g.width, g.height);
  if (!box.intersects(dc.clipBounds)) return;
  const Surface &s = dc.surface;
  if (g.solid) {
    for (const QRect &clip : dc.clipRects) {
      QRect part = box & clip;
      if (part.isEmpty()) continue;
      dc.Changed(part);
      const int left = part.left() - box.left(), right = left + part.width();
      for (int py = part.top(); py <= part.bottom(); ++py) {
        const int row = py - box.top(), sy = py + dc.deviceOffset.y;
        for (uint32_t r = g.rowStart[size_t(row)]; r < g.rowStart[size_t(row) + 1]; ++r) {
          // Cuts the run to the clip in the glyph's own columns. A run (3, 5) with left 4 and
          // right 10 becomes 4 to 8, four pixels; a run wholly outside gives a >= b and is
          // skipped.
          int a = std::max<int>(g.runs[size_t(r)].first, left);
          int b = std::min<int>(g.runs[size_t(r)].first + g.runs[size_t(r)].second, right);
          if (a < b) WriteRun(s, box.left() + a + dc.deviceOffset.x, sy, b - a, color, R2_COPYPEN);
        }
      }
    }
    return;
  }
  for (const QRect &clip : dc.clipRects) {
    QRect part = box & clip;
    if (part.isEmpty()) continue;
    dc.Changed(part);
    for (int py = part.top(); py <= part.bottom(); ++py) {
      const uint8_t *mask = &g.alpha[size_t(py - box.top()) * size_t(g.width)];
      const int sy = py + dc.deviceOffset.y;
      for (int px = part.left(); px <= part.right(); ++px) {
        unsigned a = mask[px - box.left()];
        if (a == 0) continue;
        const int sx = px + dc.deviceOffset.x;
        // Full coverage is written without reading the surface. Partial coverage mixes with what
        // is there, so the background must already be painted.
        s.Put(sx, sy, a == 255 ? color : Blend(s.Get(sx, sy), color, a));
      }
    }
  }
}

// Text along a line through Qt, for rotated fonts.
void DrawRotated(Dc &dc, FontFace &face, const std::vector<Char> &chars, QPoint origin, double degrees,
                 uint32_t color) {
  QString text;
  for (const Char &c : chars) text.append(QChar(c.code));
  QPainterPath path;
  // The baseline is put one ascent down, which leaves the cell's top-left corner at the path's
  // origin, the point the text turns about.
  path.addText(0, face.ascent, face.font, text);
  QTransform t;
  t.translate(origin.x(), origin.y());
  // Escapement runs counterclockwise while Qt turns clockwise with y pointing down, hence the
  // sign. An lfEscapement of 900 arrives as 90 degrees and makes the text climb.
  t.rotate(-degrees);
  QPainterPath placed = t.map(path);
  // One pixel is added on each side for the soft edge, and the cut to the clip bounds keeps the
  // coverage image small for long text.
  QRect area = placed.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1) & dc.clipBounds;
  if (area.isEmpty()) return;
  QImage mask = RenderCoverage(area, [&](QPainter &p) { p.fillPath(placed, Qt::black); });
  CoverageSpans(dc, mask, area.topLeft(), color, R2_COPYPEN);
}

// Draws decoded text with its cell's top-left corner at device (x, y), each
// character moving on by its advance.
void DrawChars(Dc &dc, FontFace &face, const std::vector<Char> &chars, const std::vector<int> &advances, int x,
               int y) {
  const Font &font = *dc.state.font;
  const uint32_t color = ToPixel(dc.state.textColor);
  if (font.log.lfEscapement != 0) {
    DrawRotated(dc, face, chars, QPoint(x, y), font.log.lfEscapement / 10.0, color);
    return;
  }
  // Kept in 64 bits, as the advances of a long text can add up to more than an int holds; it is
  // narrowed only for drawing.
  int64_t pen = x;
  const int h = face.Height();
  for (size_t i = 0; i < chars.size(); ++i) {
    // A character whose cell (with room for overhang) lies outside the clip
    // is not drawn, nor its mask made.
    const int at = Dc::Clamp(pen);
    // One cell height is allowed on every side. With h = 16, an advance of 8 and the pen at 100,
    // columns 84 to 123 are tested. A negative advance counts as 0 so that the rectangle keeps a
    // positive width.
    const QRect reach(at - h, y - h, std::max(0, advances[i]) + 2 * h, 3 * h);
    // The mask is used at once, before the next GlyphOf can drop it.
    if (reach.intersects(dc.clipBounds)) DrawGlyph(dc, face.GlyphOf(chars[i].code), at, y, color);
    pen += advances[i];
  }
  // Lines span the sum of the advances, including spacing given by the caller, not the ink of the
  // characters.
  const int width = Dc::Clamp(pen - x);
  if (font.log.lfUnderline) {
    int top = y + face.ascent + face.underlinePos;
    for (int k = 0; k < face.lineWidth; ++k) Span(dc, top + k, x, x + width, color, R2_COPYPEN);
  }
  if (font.log.lfStrikeOut) {
    int top = y + face.ascent - face.strikeOutPos;
    for (int k = 0; k < face.lineWidth; ++k) Span(dc, top + k, x, x + width, color, R2_COPYPEN);
  }
}

// Narrows the clip to a device rectangle for the length of one call.
class ClipScope {
 public:
  ClipScope(Dc &dc, const QRect *rect) : dc_(dc), active_(rect != nullptr) {
    if (!active_) return;
    saved_ = dc.state.clip;
    // The rectangle can only narrow a clip that is already set; without one it becomes the clip
    // itself.
    QRegion clip = saved_ ? *saved_ & QRegion(*rect) : QRegion(*rect);
    dc.state.clip = clip;
    ClipChanged(dc);
    // The clip bounds and rectangles used for drawing have to follow the new region before
    // anything is painted.
    dc.Prepare();
  }
  ~ClipScope() {
    if (!active_) return;
    // An empty optional is restored as such, so a context that had no clip has none again. Being a
    // destructor, this runs on every way out of the call.
    dc_.state.clip = saved_;
    ClipChanged(dc_);
  }

 private:
  Dc &dc_;
  bool active_;
  std::optional<QRegion> saved_;
};

// The common body of TextOutA and ExtTextOutA: decode, find the advances, align, move the current
// position, then paint background and characters. An empty text passes the checks and still fills
// the rectangle under ETO_OPAQUE.
BOOL TextCall(HDC handle, int x, int y, UINT options, const RECT *rect, const char *text, int length,
              const INT *dx) {
  Dc *dc = LookupDc(handle);
  if (!dc || length < 0 || (!text && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontFace &face = FaceOf(*dc);
  std::vector<Char> &chars = Scratch();
  Decode(text, length, chars);
  thread_local std::vector<int> advances;
  advances.resize(chars.size());
  int64_t sum = 0;
  int byte = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    // Spacing is given per byte, so a double-byte character takes the sum of its two entries. For
    // an ASCII letter and a Chinese character, dx of {8, 9, 9} gives the advances 8 and 18.
    int64_t a = dx ? int64_t(dx[byte]) + (chars[i].bytes == 2 ? dx[byte + 1] : 0) : Advance(face, chars[i]);
    // Bounds a single advance to about a million pixels either way, so the 64-bit sum cannot
    // overflow for any int length.
    advances[i] = int(std::clamp<int64_t>(a, -(1 << 20), 1 << 20));
    sum += advances[i];
    byte += chars[i].bytes;
  }
  const int width = Dc::Clamp(sum);
  DcState &s = dc->state;
  const bool updateCp = s.textAlign & TA_UPDATECP;
  // With TA_UPDATECP the x and y of the call are ignored in favour of the current position.
  if (updateCp) {
    x = s.position.x;
    y = s.position.y;
  }
  int64_t left = x;
  // The whole field is compared, not single bits, because TA_CENTER contains the bit of TA_RIGHT.
  switch (s.textAlign & (TA_LEFT | TA_RIGHT | TA_CENTER)) {
    case TA_RIGHT: left = int64_t(x) - width; break;
    case TA_CENTER: left = int64_t(x) - width / 2; break;
    default: break;
  }
  int64_t top = y;
  switch (s.textAlign & (TA_TOP | TA_BOTTOM | TA_BASELINE)) {
    case TA_BOTTOM: top = int64_t(y) - face.Height(); break;
    case TA_BASELINE: top = int64_t(y) - face.ascent; break;
    default: break;
  }
  // Done before Prepare, so the position also moves when there is nothing to draw into. Centred
  // text leaves it where it was.
  if (updateCp) {
    UINT h = s.textAlign & (TA_LEFT | TA_RIGHT | TA_CENTER);
    if (h == TA_LEFT) s.position.x = Dc::Clamp(int64_t(x) + width);
    if (h == TA_RIGHT) s.position.x = Dc::Clamp(int64_t(x) - width);
  }
  if (!dc->Prepare()) return TRUE;  // nothing to draw into
  QRect box;
  // A RECT excludes its right and bottom edge while a QRect made from two points includes both,
  // hence the step back by one.
  if (rect) box = QRect(dc->ToDevice(rect->left, rect->top), dc->ToDevice(rect->right, rect->bottom) - QPoint(1, 1));
  // Comes before the clip scope and the characters: the fill uses the context's own clip, and the
  // text must lie on top of it.
  if ((options & ETO_OPAQUE) && rect) FillArea(*dc, box, ToPixel(s.bkColor), R2_COPYPEN);
  ClipScope scope(*dc, (options & ETO_CLIPPED) && rect ? &box : nullptr);
  QPoint at = dc->ToDevice(Dc::Clamp(left), Dc::Clamp(top));
  // Separate from ETO_OPAQUE: this fills only the cell of the text, whose width is the sum of the
  // advances.
  if (s.bkMode == OPAQUE && width > 0)
    FillArea(*dc, QRect(at.x(), at.y(), width, face.Height()), ToPixel(s.bkColor), R2_COPYPEN);
  if (face.rendered) DrawChars(*dc, face, chars, advances, at.x(), at.y());
  return TRUE;
}

}  // namespace

HFONT CreateStockFont(int index) {
  LOGFONTA log{};
  log.lfCharSet = GB2312_CHARSET;
  log.lfWeight = FW_NORMAL;
  const char *face = "System";
  switch (index) {
    // A positive height asks for a cell of 16 pixels; the others ask for a character height of 12.
    case SYSTEM_FONT: log.lfHeight = 16; break;
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT: log.lfHeight = -12; face = "宋体"; break;
    default: log.lfHeight = -12; face = "新宋体"; break;
  }
  std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return NewFont(log, true);
}

}  // namespace platform

using namespace platform;

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA log{};
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  // Flags are reduced to 0 or 1 before the cast, since a DWORD such as 0x100 would become 0 when
  // cut to a byte.
  log.lfItalic = BYTE(italic != 0);
  log.lfUnderline = BYTE(underline != 0);
  log.lfStrikeOut = BYTE(strikeOut != 0);
  log.lfCharSet = BYTE(charSet);
  log.lfOutPrecision = BYTE(outPrecision);
  log.lfClipPrecision = BYTE(clipPrecision);
  log.lfQuality = BYTE(quality);
  log.lfPitchAndFamily = BYTE(pitchAndFamily);
  // The structure starts zeroed and at most LF_FACESIZE - 1 bytes are copied, so the name stays
  // terminated. A null face leaves it empty.
  if (face) std::strncpy(log.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&log);
}

HFONT CreateFontIndirectA(const LOGFONTA *log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewFont(*log, false);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
  return TextCall(dc, x, y, 0, nullptr, text, length, nullptr);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT length, const INT *dx) {
  // The length is unsigned here and an int further on; the limit of 2^24 keeps it from turning
  // negative.
  if (length > (1u << 24)) return FALSE;
  return TextCall(dc, x, y, options, rect, text, int(length), dx);
}

BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE *size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Passing no fit pointer switches the width limit off, so the 0 given as maximum has no effect.
  return GetTextExtentExPointA(handle, text, length, 0, nullptr, nullptr, size);
}

// The size covers the whole text, whatever the limit. The fitted count is in bytes and stops at
// the first character that passes maxExtent. With 6 pixels per byte, an ASCII letter, a Chinese
// character and a limit of 12, fit is 1 and the width 18.
BOOL GetTextExtentExPointA(HDC handle, LPCSTR text, int length, int maxExtent, INT *fit, INT *extents, SIZE *size) {
  Dc *dc = LookupDc(handle);
  if (!dc || length < 0 || (!text && length > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FontFace &face = FaceOf(*dc);
  std::vector<Char> &chars = Scratch();
  Decode(text, length, chars);
  int64_t width = 0;
  int byte = 0, fitted = 0;
  bool fitting = true;
  for (const Char &c : chars) {
    width += Advance(face, c);
    if (fitting && fit && width > maxExtent) fitting = false;
    if (fitting) fitted += c.bytes;
    for (int k = 0; k < c.bytes; ++k) {
      // Both bytes of a double-byte character get the same running width, that of its right edge.
      // Entries past the last fitting character are left as the caller had them.
      if (extents && fitting) extents[byte] = Dc::Clamp(width);
      ++byte;
    }
  }
  if (fit) *fit = fitted;
  if (size) *size = SIZE{Dc::Clamp(width), face.Height()};
  return TRUE;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA *tm) {
  Dc *dc = LookupDc(handle);
  if (!dc || !tm) return FALSE;
  // Has to come before the font is read, because it selects the system font if the context has
  // none.
  FontFace &face = FaceOf(*dc);
  const LOGFONTA &log = dc->state.font->log;
  std::memset(tm, 0, sizeof *tm);
  tm->tmHeight = face.Height();
  tm->tmAscent = face.ascent;
  tm->tmDescent = face.descent;
  tm->tmInternalLeading = face.internalLeading;
  tm->tmExternalLeading = face.externalLeading;
  tm->tmAveCharWidth = face.aveCharWidth;
  tm->tmMaxCharWidth = face.maxCharWidth;
  tm->tmWeight = log.lfWeight <= 0 ? FW_NORMAL : log.lfWeight;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = log.lfItalic ? 0xFF : 0;
  tm->tmUnderlined = log.lfUnderline ? 0xFF : 0;
  tm->tmStruckOut = log.lfStrikeOut ? 0xFF : 0;
  // The low bit set means a variable pitch; 4: an outline font.
  tm->tmPitchAndFamily = BYTE((face.fixedPitch ? 0 : 1) | 4 | (log.lfPitchAndFamily & 0xF0));
  tm->tmCharSet = face.cjk ? GB2312_CHARSET : ANSI_CHARSET;
  return TRUE;
}

int GetTextFaceA(HDC handle, int size, LPSTR out) {
  Dc *dc = LookupDc(handle);
  if (!dc) return 0;
  // Called only for its side effect: afterwards the context has a font to read the name from.
  FaceOf(*dc);
  // The name the font was created with, not the installed family that draws it.
  const char *face = dc->state.font->log.lfFaceName;
  int length = int(strnlen(face, LF_FACESIZE));
  if (!out) return length + 1;
  if (size <= 0) return 0;
  // Leaves room for the terminator. With a size of 4, "System" is cut to "Sys" and the result is
  // 4, the terminator included.
  int n = std::min(length, size - 1);
  std::memcpy(out, face, size_t(n));
  out[n] = 0;
  return n + 1;
}

// ---- DrawText ------------------------------------------------------------------

namespace {

// A half-open range into the text after mnemonic marks are removed. An ellipsis is not part of the
// range, but its dots are counted in the width.
struct Row {
  size_t from, to;  // characters
  int width;
  bool ellipsis;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

// DrawText's working lists, kept per thread so that a call allocates only
// when its text is longer than any before. Lists grown past a long page
// are given back when the call ends.
struct DrawTextScratch {
  std::vector<Char> raw, chars, line;
  std::vector<Row> rows;
  std::vector<int> advances;
};

// Hands out the thread's one set of lists for the length of a call. Two leases alive on the same
// thread would share and overwrite the same lists.
class DrawTextScratchLease {
 public:
  DrawTextScratchLease() : scratch_(Storage()) {}
  ~DrawTextScratchLease() {
    constexpr size_t kKeep = 4096;
    auto trim = [](auto &list) {
      // Past 4096 elements, swapping with an empty list frees the memory, which clear() would not.
      if (list.capacity() > kKeep) std::decay_t<decltype(list)>().swap(list);
    };
    trim(scratch_.raw);
    trim(scratch_.chars);
    trim(scratch_.line);
    trim(scratch_.rows);
    trim(scratch_.advances);
  }
  DrawTextScratchLease(const DrawTextScratchLease &) = delete;
  DrawTextScratchLease &operator=(const DrawTextScratchLease &) = delete;
  DrawTextScratch &operator*() { return scratch_; }

 private:
  static DrawTextScratch &Storage() {
    thread_local DrawTextScratch scratch;
    return scratch;
  }
  DrawTextScratch &scratch_;
};

}  // namespace

// Lays the text out into rows first, then either reports the size (DT_CALCRECT) or paints. Returns
// the text height, or for a single line placed by DT_VCENTER or DT_BOTTOM the distance from the
// rectangle's top to the text's lower edge.
int DrawTextA(HDC handle, LPCSTR text, int length, RECT *rect, UINT format) {
  Dc *dc = LookupDc(handle);
  if (!dc || !rect || (!text && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Any negative length means that the text ends at its zero byte.
  if (length < 0) length = text ? int(std::strlen(text)) : 0;
  FontFace &face = FaceOf(*dc);
  DrawTextScratchLease lease;
  DrawTextScratch &scratch = *lease;
  std::vector<Char> &raw = scratch.raw;
  Decode(text, length, raw);

  // '&' marks the next character as the mnemonic; "&&" is a plain '&'.
  std::vector<Char> &chars = scratch.chars;
  chars.clear();
  size_t prefix = SIZE_MAX;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (!(format & DT_NOPREFIX) && raw[i].code == u'&') {
      if (i + 1 < raw.size() && raw[i + 1].code == u'&') {
        chars.push_back(raw[++i]);
      } else if (i + 1 < raw.size()) {
        // An index into the text without its marks: "Save &As" gives 5. A later mark replaces an
        // earlier one, and a lone '&' at the very end vanishes without setting any.
        prefix = chars.size();
      }
      continue;
    }
    chars.push_back(raw[i]);
  }
  const int tabWidth = 8 * face.aveCharWidth;
  auto advance = [&](size_t i, int at) {
    // Tab stops lie every 8 average widths from the row's start. With stops of 48, a tab at 50
    // advances 48 - 2 = 46, to 96.
    if (chars[i].code == u'\t' && (format & DT_EXPANDTABS)) return tabWidth - at % std::max(1, tabWidth);
    return Advance(face, chars[i]);
  };
  auto widthOf = [&](size_t from, size_t to) {
    int w = 0;
    // The width so far is passed along because a tab's advance depends on where it begins.
    for (size_t i = from; i < to; ++i) w += advance(i, w);
    return w;
  };

  const bool single = format & DT_SINGLELINE;
  const int boxWidth = Dc::Clamp(int64_t(rect->right) - rect->left);
  std::vector<Row> &rows = scratch.rows;
  rows.clear();
  size_t start = 0;
  auto addLine = [&](size_t from, size_t to) {
    // DT_SINGLELINE wins over DT_WORDBREAK.
    if (!(format & DT_WORDBREAK) || single) {
      rows.push_back(Row{from, to, widthOf(from, to), false});
      return;
    }
    // Breaks fall after a space or next to a double-byte character.
    while (from < to) {
      int w = 0;
      size_t i = from, lastBreak = SIZE_MAX;
      while (i < to) {
        int a = advance(i, w);
        // The test i > from lets at least one character through, however narrow the box, so the
        // loop always gets on.
        if (w + a > boxWidth && i > from) break;
        w += a;
        ++i;
        // Remembers the last place where the next row could begin. With 6 pixels each and a box of
        // 36, "ab cdefg" fits up to the 'e'; the last break is 3, so the rows are "ab" and
        // "cdefg".
        if (i < to && (IsSpace(chars[i - 1].code) || chars[i - 1].bytes == 2 || chars[i].bytes == 2)) lastBreak = i;
      }
      size_t end = i;
      if (i < to && lastBreak != SIZE_MAX) end = lastBreak;
      if (i < to && lastBreak == SIZE_MAX) {
        // One word wider than the box stays whole: it runs to its end.
        while (end < to && !IsSpace(chars[end].code)) ++end;
      }
      // Spaces at the break are left out of the row, so they do not push centred or right-aligned
      // text aside; those that would begin the next row are skipped below.
      size_t shown = end;
      while (shown > from && IsSpace(chars[shown - 1].code)) --shown;
      rows.push_back(Row{from, shown, widthOf(from, shown), false});
      from = end;
      while (from < to && IsSpace(chars[from].code)) ++from;
    }
  };
  if (single) {
    addLine(0, chars.size());
  } else {
    // Runs one step past the last character, so that a line without a closing line break is added
    // too.
    for (size_t i = 0; i <= chars.size(); ++i) {
      if (i == chars.size() || chars[i].code == u'\n' || chars[i].code == u'\r') {
        if (i < chars.size() || start < i || !rows.empty()) addLine(start, i);
        // CR LF counts as one break; either character alone is a break as well.
        if (i + 1 < chars.size() && chars[i].code == u'\r' && chars[i + 1].code == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  // A single line adds a row even for no characters. Clearing it makes empty text, or a text of
  // just "&", zero high.
  if (chars.empty()) rows.clear();

  // An end ellipsis shortens a row that does not fit.
  static constexpr Char kDot{u'.', 1};
  const int dotsWidth = 3 * Advance(face, kDot);
  if (format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
    for (Row &row : rows) {
      if (row.width <= boxWidth) continue;
      // As many characters as leave room for the dots.
      size_t to = row.from;
      int w = 0;
      while (to < row.to) {
        const int a = advance(to, w);
        // With 6 pixels per character, dots of 18 and a box of 60, seven characters stay: 42 + 18
        // = 60. In a box narrower than the dots none stay, and the row is the dots alone.
        if (w + a + dotsWidth > boxWidth) break;
        w += a;
        ++to;
      }
      row.to = to;
      row.width = w + dotsWidth;
      row.ellipsis = true;
    }
  }

  const int lineHeight = face.Height() + ((format & DT_EXTERNALLEADING) ? face.externalLeading : 0);
  const int textHeight = int(rows.size()) * lineHeight;
  int maxWidth = 0;
  for (const Row &row : rows) maxWidth = std::max(maxWidth, row.width);

  int64_t top64 = rect->top;
  // The sum is done in 64 bits, as the edges may lie far apart. A rectangle from 0 to 30 with a
  // text height of 16 puts the top at 7, and the result below is 7 + 16 = 23.
  if (single && (format & DT_VCENTER)) top64 = rect->top + (int64_t(rect->bottom) - rect->top - textHeight) / 2;
  if (single && (format & DT_BOTTOM)) top64 = int64_t(rect->bottom) - textHeight;
  const int top = Dc::Clamp(top64);
  const bool placed = single && (format & (DT_VCENTER | DT_BOTTOM));
  const int result = Dc::Clamp(placed ? top64 - rect->top + textHeight : textHeight);

  // Only the right and bottom edges change. The width passed in still matters, because it has
  // already decided word breaks and ellipses.
  if (format & DT_CALCRECT) {
    rect->right = Dc::Clamp(int64_t(rect->left) + maxWidth);
    rect->bottom = Dc::Clamp(int64_t(rect->top) + textHeight);
    return result;
  }
  if (rows.empty() || !dc->Prepare()) return result;

  QRect box(dc->ToDevice(rect->left, rect->top), dc->ToDevice(rect->right, rect->bottom) - QPoint(1, 1));
  ClipScope scope(*dc, (format & DT_NOCLIP) ? nullptr : &box);
  const DcState &s = dc->state;
  const uint32_t color = ToPixel(s.textColor);
  std::vector<Char> &line = scratch.line;
  std::vector<int> &advances = scratch.advances;
  int y = top;
  for (const Row &row : rows) {
    int64_t x64 = rect->left;
    if (format & DT_CENTER) x64 = rect->left + (int64_t(boxWidth) - row.width) / 2;
    else if (format & DT_RIGHT) x64 = int64_t(rect->right) - row.width;
    const int x = Dc::Clamp(x64);
    // DrawChars takes whole lists, so the row is copied out and the dots can be appended without
    // touching the text.
    line.assign(chars.begin() + ptrdiff_t(row.from), chars.begin() + ptrdiff_t(row.to));
    advances.clear();
    int w = 0;
    for (size_t i = row.from; i < row.to; ++i) {
      // Measured again from the row's start, as in widthOf, so that tabs come out the same as in
      // the layout.
      int a = advance(i, w);
      advances.push_back(a);
      w += a;
    }
    if (row.ellipsis) {
      for (int i = 0; i < 3; ++i) {
        line.push_back(kDot);
        advances.push_back(Advance(face, kDot));
      }
    }
    QPoint at = dc->ToDevice(x, y);
    // DT_PREFIXONLY leaves out background and characters; the mnemonic's underline below is still
    // drawn.
    if (!(format & DT_PREFIXONLY)) {
      if (s.bkMode == OPAQUE && row.width > 0)
        FillArea(*dc, QRect(at.x(), at.y(), row.width, face.Height()), ToPixel(s.bkColor), R2_COPYPEN);
      if (face.rendered) DrawChars(*dc, face, line, advances, at.x(), at.y());
    }
    // A mnemonic cut off by the ellipsis lies beyond row.to and gets no underline. The same test
    // keeps the index into advances within the row.
    if (prefix != SIZE_MAX && prefix >= row.from && prefix < row.to && !(format & DT_HIDEPREFIX)) {
      int offset = 0;
      // Sums the advances actually used, so the line sits under its character after tabs too.
      for (size_t i = row.from; i < prefix; ++i) offset += advances[i - row.from];
      int underline = at.y() + face.ascent + face.underlinePos;
      Span(*dc, underline, at.x() + offset, at.x() + offset + advances[prefix - row.from], color, R2_COPYPEN);
    }
    y += lineHeight;
  }
  return result;
}
