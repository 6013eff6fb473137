/*
 * Records QPainter output on a TPageRecording as a list of commands and plays it back on another
 * painter. TPageRecording is a paint device whose engine, TPageRecorderEngine, turns each state
 * change and drawing call into one variant command appended to m_commands. metric reports the page
 * size and resolution given at construction, so text and layout measured on the page match that
 * resolution. Replay resets the painter to a fresh state, then visits the commands in order with
 * TReplayer, applying recorded transforms on top of the painter's own and rescaling fonts to its
 * resolution. The order is essential: every drawing uses the state set by the commands before it.
 */
#include "reports/PageRecording.h"

#include <QFontInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <climits>
#include <cmath>
#include <variant>

namespace {

// State changes. A clip is kept in the coordinates of the transform recorded before it.
struct TSetPen { QPen pen; };
struct TSetBrush { QBrush brush; };
struct TSetBrushOrigin { QPointF origin; };
struct TSetBackground { QBrush brush; };
struct TSetBackgroundMode { Qt::BGMode mode; };
struct TSetTransform { QTransform transform; };
struct TSetClip { bool enabled; QPainterPath path; };
struct TSetHints { QPainter::RenderHints hints; };
struct TSetComposition { QPainter::CompositionMode mode; };
struct TSetOpacity { qreal opacity; };
// The font of the text that follows, with its pixel size on the reference device.
struct TSetTextFont { QFont font; qreal pixelSize; };

// Drawing.
struct TDrawPath { QPainterPath path; };
// Rectangles drawn in one painter call stay together as one command.
struct TDrawRects { QList<QRectF> rects; };
struct TDrawLines { QList<QLineF> lines; };
struct TDrawEllipse { QRectF rect; };
struct TDrawPoints { QPolygonF points; };
// The mode is kept so that replay can choose the matching painter call: a fill rule, a convex
// polygon or a polyline.
struct TDrawPolygon { QPolygonF polygon; QPaintEngine::PolygonDrawMode mode; };
// source is the part of the pixmap that is drawn into target.
struct TDrawPixmap { QRectF target; QPixmap pixmap; QRectF source; };
struct TDrawTiledPixmap { QRectF target; QPixmap pixmap; QPointF offset; };
struct TDrawImage { QRectF target; QImage image; QRectF source; Qt::ImageConversionFlags flags; };
// Only the baseline origin and the text are kept; glyphs are laid out again on replay with the
// font recorded before them.
struct TDrawText { QPointF baseline; QString text; };

}  // namespace

// One variant per command keeps the recording a single vector in painter order. TReplayer needs an
// overload for each alternative, or std::visit does not compile.
struct TPageCommand {
  std::variant<TSetPen, TSetBrush, TSetBrushOrigin, TSetBackground, TSetBackgroundMode,
               TSetTransform, TSetClip, TSetHints, TSetComposition, TSetOpacity, TSetTextFont,
               TDrawPath, TDrawRects, TDrawLines, TDrawEllipse, TDrawPoints, TDrawPolygon, TDrawPixmap, TDrawTiledPixmap, TDrawImage, TDrawText>
      op;
};

// Records everything a QPainter does on a TPageRecording. It claims every feature, so the
// painter hands over transforms, paths and text unchanged instead of emulating them.
class TPageRecorderEngine final : public QPaintEngine {
public:
  explicit TPageRecorderEngine(TPageRecording& page)
      : QPaintEngine(QPaintEngine::AllFeatures), m_page(page) {}

  // Each painting session starts without a known text font, so the first text drawn by a new
  // painter always records its font.
  bool begin(QPaintDevice*) override {
    m_haveTextFont = false;
    return true;
  }
  bool end() override { return true; }
  // The User type marks this engine as none of Qt's own engine types.
  Type type() const override { return QPaintEngine::User; }

  // Only the parts of the state the painter marks dirty are recorded, in this fixed order within
  // one update, and replay applies them in that same order.
  void updateState(const QPaintEngineState& state) override {
    const DirtyFlags dirty = state.state();
    if (dirty & DirtyPen) Add(TSetPen{state.pen()});
    if (dirty & DirtyBrush) Add(TSetBrush{state.brush()});
    if (dirty & DirtyBrushOrigin) Add(TSetBrushOrigin{state.brushOrigin()});
    if (dirty & DirtyBackground) Add(TSetBackground{state.backgroundBrush()});
    if (dirty & DirtyBackgroundMode) Add(TSetBackgroundMode{state.backgroundMode()});
    if (dirty & DirtyTransform) Add(TSetTransform{state.transform()});
    if (dirty & (DirtyClipPath | DirtyClipRegion | DirtyClipEnabled)) {
      // The painter's own view of the clip is in the current logical coordinates, which are
      // those of the transform recorded last.
      QPainter* painter = state.painter();
      // With no painter, or with clipping off, a disabled clip with an empty path is recorded.
      const bool enabled = painter && painter->hasClipping();
      Add(TSetClip{enabled, enabled ? painter->clipPath() : QPainterPath()});
    }
    if (dirty & DirtyHints) Add(TSetHints{state.renderHints()});
    if (dirty & DirtyCompositionMode) Add(TSetComposition{state.compositionMode()});
    if (dirty & DirtyOpacity) Add(TSetOpacity{state.opacity()});
  }

  void drawPath(const QPainterPath& path) override { Add(TDrawPath{path}); }

  // The points are copied into the command, so the recording keeps nothing that points into the
  // painter's arrays.
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    Add(TDrawPolygon{QPolygonF(QList<QPointF>(points, points + count)), mode});
  }

  // Integer overloads are converted to floating point, so each kind of drawing has a single
  // command form.
  void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
    QPolygonF polygon;
    polygon.reserve(count);
    for (int i = 0; i < count; ++i) polygon.append(QPointF(points[i]));
    Add(TDrawPolygon{std::move(polygon), mode});
  }

  void drawRects(const QRectF* rects, int count) override {
    Add(TDrawRects{QList<QRectF>(rects, rects + count)});
  }

  void drawRects(const QRect* rects, int count) override {
    QList<QRectF> converted;
    converted.reserve(count);
    for (int i = 0; i < count; ++i) converted.append(QRectF(rects[i]));
    Add(TDrawRects{std::move(converted)});
  }

  void drawLines(const QLineF* lines, int count) override {
    Add(TDrawLines{QList<QLineF>(lines, lines + count)});
  }

  void drawLines(const QLine* lines, int count) override {
    QList<QLineF> converted;
    converted.reserve(count);
    for (int i = 0; i < count; ++i) converted.append(QLineF(lines[i]));
    Add(TDrawLines{std::move(converted)});
  }

  void drawEllipse(const QRectF& rect) override { Add(TDrawEllipse{rect}); }
  void drawEllipse(const QRect& rect) override { Add(TDrawEllipse{QRectF(rect)}); }

  void drawPoints(const QPointF* points, int count) override {
    Add(TDrawPoints{QPolygonF(QList<QPointF>(points, points + count))});
  }

  void drawPoints(const QPoint* points, int count) override {
    QPolygonF converted;
    converted.reserve(count);
    for (int i = 0; i < count; ++i) converted.append(QPointF(points[i]));
    Add(TDrawPoints{std::move(converted)});
  }

  void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
    Add(TDrawPixmap{target, pixmap, source});
  }

  void drawTiledPixmap(const QRectF& target, const QPixmap& pixmap, const QPointF& offset) override {
    Add(TDrawTiledPixmap{target, pixmap, offset});
  }

  void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                 Qt::ImageConversionFlags flags) override {
    Add(TDrawImage{target, image, source, flags});
  }

  void drawTextItem(const QPointF& baseline, const QTextItem& item) override {
    // The painter draws underlines, overlines and strike-outs itself, as lines or rectangles
    // that are recorded on their own; replayed text must not draw them again.
    QFont font = item.font();
    // Every property counts as set: replaying must not fill any of them in from the painter's
    // font (a text document's fonts leave the family, say, to the document's default font).
    font.setResolveMask(QFont::AllPropertiesResolved);
    font.setUnderline(false);
    font.setOverline(false);
    font.setStrikeOut(false);
    // A font command is recorded only when the font differs from the last one recorded, so a run
    // of text in one font yields one font command followed by text commands.
    if (!m_haveTextFont || !(font == m_textFont)) {
      // The size the text was laid out with: fonts given in points are matched at a whole
      // number of pixels of the reference device.
      const qreal pixelSize = font.pixelSize() > 0
                                  ? qreal(font.pixelSize())
                                  : qreal(QFontInfo(QFont(font, &m_page)).pixelSize());
      // For example, a 12-point font on a 300 dpi page is matched at 12 × 300 ÷ 72 = 50 pixels,
      // and 50 is what is recorded.
      m_textFont = font;
      m_haveTextFont = true;
      Add(TSetTextFont{font, pixelSize});
    }
    Add(TDrawText{baseline, item.text()});
  }

private:
  // Commands are appended to the page's own list in the order the painter issues them.
  template <typename T>
  void Add(T&& op) {
    m_page.m_commands.push_back(TPageCommand{std::forward<T>(op)});
  }

  TPageRecording& m_page;
  QFont m_textFont;
  bool m_haveTextFont = false;
};

// Sizes are in device dots, and the dpi values convert them to millimetres in metric.
TPageRecording::TPageRecording(int dpiX, int dpiY, QSize sizeDots)
    : m_dpiX(dpiX), m_dpiY(dpiY), m_size(sizeDots) {}

TPageRecording::~TPageRecording() = default;

bool TPageRecording::IsEmpty() const { return m_commands.empty(); }

size_t TPageRecording::CommandCount() const { return m_commands.size(); }

// The engine is created on first request and lives as long as the page. paintEngine is const in
// QPaintDevice, while recording changes the page, hence the const_cast.
QPaintEngine* TPageRecording::paintEngine() const {
  if (!m_engine) m_engine = std::make_unique<TPageRecorderEngine>(const_cast<TPageRecording&>(*this));
  return m_engine.get();
}

int TPageRecording::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth: return m_size.width();
    case PdmHeight: return m_size.height();
    case PdmWidthMM: return qRound(m_size.width() * 25.4 / m_dpiX);
    case PdmHeightMM: return qRound(m_size.height() * 25.4 / m_dpiY);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX: return m_dpiX;
    case PdmDpiY:
    case PdmPhysicalDpiY: return m_dpiY;
    case PdmDevicePixelRatio: return 1;
    // The ratio of 1 above, expressed in the scaled form Qt asks for.
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return QPaintDevice::metric(metric);
  }
}

namespace {

// Applies one command to the replaying painter. `base` is the painter's transform when the
// replay began; `deviceDpiY` converts recorded pixel sizes of fonts into the painter's points.
struct TReplayer {
  QPainter& painter;
  QTransform base;
  qreal deviceDpiY;

  void operator()(const TSetPen& c) { painter.setPen(c.pen); }
  void operator()(const TSetBrush& c) { painter.setBrush(c.brush); }
  void operator()(const TSetBrushOrigin& c) { painter.setBrushOrigin(c.origin); }
  void operator()(const TSetBackground& c) { painter.setBackground(c.brush); }
  void operator()(const TSetBackgroundMode& c) { painter.setBackgroundMode(c.mode); }
  // Each recorded transform maps page coordinates first and then goes through base, the transform
  // the painter had when the replay began, so the page lands wherever the caller placed it.
  void operator()(const TSetTransform& c) { painter.setTransform(c.transform * base); }
  // The clip is applied after the transform recorded before it, so its path lands in the same
  // logical coordinates it was read in.
  void operator()(const TSetClip& c) {
    if (c.enabled)
      painter.setClipPath(c.path, Qt::ReplaceClip);
    else
      painter.setClipping(false);
  }
  // setRenderHints only switches the given bits, so the hints are replaced as a whole: first all
  // are cleared, then the recorded set is switched on.
  void operator()(const TSetHints& c) {
    painter.setRenderHints(~QPainter::RenderHints(), false);
    painter.setRenderHints(c.hints, true);
  }
  void operator()(const TSetComposition& c) { painter.setCompositionMode(c.mode); }
  void operator()(const TSetOpacity& c) { painter.setOpacity(c.opacity); }
  // The point size makes the font the recorded number of pixels in logical coordinates. For
  // example, 50 pixels on a 96 dpi painter give 50 × 72 ÷ 96 = 37.5 points.
  void operator()(const TSetTextFont& c) {
    QFont font = c.font;
    font.setPointSizeF(c.pixelSize * 72.0 / deviceDpiY);
    painter.setFont(font);
  }
  void operator()(const TDrawPath& c) { painter.drawPath(c.path); }
  void operator()(const TDrawRects& c) { painter.drawRects(c.rects.constData(), int(c.rects.size())); }
  void operator()(const TDrawLines& c) { painter.drawLines(c.lines.constData(), int(c.lines.size())); }
  void operator()(const TDrawEllipse& c) { painter.drawEllipse(c.rect); }
  void operator()(const TDrawPoints& c) { painter.drawPoints(c.points); }
  // Convex and polyline modes go to their own painter calls; a polyline is stroked and never
  // filled.
  void operator()(const TDrawPolygon& c) {
    switch (c.mode) {
      case QPaintEngine::OddEvenMode: painter.drawPolygon(c.polygon, Qt::OddEvenFill); break;
      case QPaintEngine::WindingMode: painter.drawPolygon(c.polygon, Qt::WindingFill); break;
      case QPaintEngine::ConvexMode: painter.drawConvexPolygon(c.polygon); break;
      case QPaintEngine::PolylineMode: painter.drawPolyline(c.polygon); break;
    }
  }
  void operator()(const TDrawPixmap& c) { painter.drawPixmap(c.target, c.pixmap, c.source); }
  void operator()(const TDrawTiledPixmap& c) { painter.drawTiledPixmap(c.target, c.pixmap, c.offset); }
  void operator()(const TDrawImage& c) { painter.drawImage(c.target, c.image, c.source, c.flags); }
  // The point is the start of the baseline, as drawText with a QPointF expects.
  void operator()(const TDrawText& c) { painter.drawText(c.baseline, c.text); }
};

}  // namespace

// save and restore wrap the replay, so the caller's pen, font, clip and transform are back
// afterwards.
void TPageRecording::Replay(QPainter& painter) const {
  painter.save();
  const QTransform base = painter.transform();
  // A recording starts from a fresh painter's state.
  painter.setPen(QPen());
  painter.setBrush(Qt::NoBrush);
  painter.setBrushOrigin(0, 0);
  painter.setBackground(Qt::white);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setOpacity(1.0);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setClipping(false);
  // The painter's vertical dpi drives the point conversion. Without a device, or with a dpi that
  // is not positive, the recording's own dpi is used, which gives back the point size the text was
  // recorded at.
  const int dpi = painter.device() ? painter.device()->logicalDpiY() : 0;
  TReplayer replayer{painter, base, dpi > 0 ? qreal(dpi) : qreal(m_dpiY)};
  // The commands run strictly in recorded order.
  for (const TPageCommand& command : m_commands) std::visit(replayer, command.op);
  painter.restore();
}
