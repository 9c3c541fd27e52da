/*
 * Shared helpers for every window: text and path conversion, the window font, SVG pictures, dialog
 * filters, web-address checks, the radio group and the group-box style. WindowFont picks its font
 * once by measuring one reference line, and FitTexts then shrinks any child whose text still
 * overflows. The picture functions read from a resource bundle that is registered on the first
 * lookup. TRadioGroup lays its items inside the contents rectangle that TWindowStyle reports, so
 * changing the style's caption or insets moves the items too.
 */
#include "app/gui/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QSvgRenderer>
#include <QUrl>

#include "app/startup.h"

// Resources of a static library are registered by hand, outside any namespace.
static void InitGuiResources() { Q_INIT_RESOURCE(gui); }

namespace gridport::gui {

// encodeName gives the local 8-bit file-name encoding, so the bytes are the ones the file system
// sees.
std::string PathFromQ(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString PathToQ(const std::string& path) {
  // The explicit size copies exactly the string's bytes, so an embedded NUL does not cut the name
  // short.
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

namespace {

// The layout's tightest line, as the original 8-point font filled it: the
// first line of the sheet-mode question in its 314-pixel block.
bool FitsLayout(const QFont& font) {
  const QFontMetrics metrics(font);
  // A font fits when this line's advance is at most 310 pixels.
  return metrics.horizontalAdvance(QStringLiteral("В файле обнаружено более одного значимого (не пустого)")) <= 310;
}

QFont ChooseWindowFont() {
  QFont font = QApplication::font();
  font.setPointSizeF(8);
  if (FitsLayout(font)) return font;
  // A wide family (DejaVu Sans, the default of many desktops) overflows the
  // layout: Liberation Sans, of the original font's widths and installed with
  // the program, or the default family's condensed face, else the default
  // family half a point less at a time.
  for (const char* family : {"Liberation Sans", "Arimo"}) {
    QFont other(QString::fromLatin1(family));
    other.setPointSizeF(8);
    // QFontInfo reports the family actually resolved, so a missing family that Qt has silently
    // substituted is rejected instead of being measured under the wrong name.
    if (QFontInfo(other).family() == QLatin1String(family) && FitsLayout(other)) return other;
  }
  QFont condensed = font;
  condensed.setStretch(QFont::SemiCondensed);
  if (FitsLayout(condensed)) return condensed;
  // Tries 7.5 and then 7 points. If neither fits, the 7-point font is returned anyway.
  for (qreal points = 7.5; points >= 7; points -= 0.5) {
    font.setPointSizeF(points);
    if (FitsLayout(font)) return font;
  }
  return font;
}

bool TextFits(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // There is nothing to shrink for an empty label or a picture label.
    if (label->text().isEmpty() || label->pixmap().isNull() == false) return true;
    if (label->wordWrap()) return label->heightForWidth(label->width()) <= label->height();
    return label->sizeHint().width() <= label->width() && label->sizeHint().height() <= label->height();
  }
  // Check boxes and radio items are checked for width only. Every other widget counts as fitting
  // and keeps its font.
  if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget))
    return widget->sizeHint().width() <= widget->width();
  return true;
}

}  // namespace

QFont WindowFont() {
  // Chosen on the first call and cached; later calls return copies of the same font.
  static const QFont font = ChooseWindowFont();
  return font;
}

void FitTexts(QWidget* window) {
  // findChildren searches recursively, so widgets inside group boxes are included.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    QFont font = widget->font();
    // Each step re-measures. A font sized in pixels reports -1 points and is never shrunk.
    while (!TextFits(widget) && font.pointSizeF() > 7) {
      font.setPointSizeF(font.pointSizeF() - 0.5);
      widget->setFont(font);
    }
  }
}

namespace {

QString ResourcePath(const QString& name) {
  // The comma expression runs the registration exactly once, on the first lookup.
  static const bool registered = (InitGuiResources(), true);
  (void)registered;
  return QStringLiteral(":/gridport/") + name;
}

QIcon SvgIcon(const QString& name) { return QIcon(ResourcePath(name)); }

}  // namespace

QIcon ProgramIcon() { return SvgIcon(QStringLiteral("gridport.svg")); }
QIcon UpdatePicture() { return SvgIcon(QStringLiteral("update.svg")); }
QIcon HelpPicture() { return SvgIcon(QStringLiteral("help.svg")); }

QPixmap Picture(const QString& name, int width, int height, qreal device_pixel_ratio) {
  QSvgRenderer renderer(ResourcePath(name));
  // The box is in device pixels. For example, 48x48 at ratio 2 gives a 96x96 pixmap.
  QPixmap pixmap(qRound(width * device_pixel_ratio), qRound(height * device_pixel_ratio));
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // Keep the drawing's proportions inside the box, centred.
  const QSizeF drawing = renderer.defaultSize();
  // For a 64x32 drawing in that 96x96 pixmap, the scale is min(1.5, 3) = 1.5. That gives 96x48,
  // drawn 24 pixels down. The transparent fill keeps the margins clear.
  const qreal scale = std::min(pixmap.width() / drawing.width(), pixmap.height() / drawing.height());
  const QSizeF size = drawing * scale;
  renderer.render(&painter, QRectF(QPointF((pixmap.width() - size.width()) / 2, (pixmap.height() - size.height()) / 2), size));
  painter.end();
  // With the ratio set after painting, the 96x96 pixmap reports itself as 48x48 logical pixels.
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  return pixmap;
}

// For example, "Workbooks|*.xls; *.xlsx" becomes "Workbooks (*.xls *.xlsx)". Text without '|' is
// returned unchanged, and only the first '|' splits.
QString QtNameFilter(const std::string& filter) {
  const QString text = ToQ(filter);
  const qsizetype bar = text.indexOf(QLatin1Char('|'));
  if (bar < 0) return text;
  QStringList patterns;
  for (const QString& pattern : text.mid(bar + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
    patterns << pattern.trimmed();
  return text.left(bar) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

bool IsWebAddress(const QString& address) {
  // StrictMode rejects malformed input instead of correcting it. The host test turns away forms
  // such as "http:foo".
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

TRadioGroup::TRadioGroup(const QString& object_name, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent) {
  setObjectName(object_name);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    button->setObjectName(object_name + QStringLiteral("_Item") + QString::number(i));
    // Each button's id is its index, so checkedId is the item index, or -1 when nothing is
    // checked.
    group_.addButton(button, i);
    items_.push_back(button);
  }
  // idClicked fires on user clicks only; SetItemIndex's setChecked does not call on_click.
  QObject::connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (on_click) on_click(id);
  });
}

int TRadioGroup::ItemIndex() const { return group_.checkedId(); }

void TRadioGroup::SetItemIndex(int item) {
  // Out-of-range indexes, -1 included, are ignored, so this cannot clear the selection.
  if (item >= 0 && item < Count()) Item(item)->setChecked(true);
}

void TRadioGroup::setBoundsAndItems(int left, int top, int width, int height) {
  setGeometry(left, top, width, height);
  PlaceItems();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

void TRadioGroup::PlaceItems() {
  // The items share the box inside its frame in equal slots, each item
  // centred in its slot, 8 pixels in from the left edge.
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect inside = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  // Example: a contents rectangle from 15 to 80 with three items gives slot (80-1-15)/3 = 21. A
  // 19-pixel item then sits at 15+21i+1.
  const int top = std::max(inside.top(), 1);
  // Zero items still divide by one; the loop then places nothing.
  const int count = std::max(Count(), 1);
  const int slot = std::max((inside.bottom() - 1 - top) / count, 1);
  for (int i = 0; i < Count(); ++i) {
    QRadioButton* button = Item(i);
    // Items are at least 17 pixels tall but never taller than their slot.
    const int item_height = std::min(std::max(button->sizeHint().height(), 17), slot);
    const int left = std::max(8, inside.left());
    button->setGeometry(left, top + i * slot + (slot - item_height) / 2, inside.right() - left, item_height);
  }
}

namespace {

class TWindowStyle : public QProxyStyle {
 public:
  // Also shifts the caption's background patch drawn below.
  static constexpr int kCaptionIndent = 6;

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, sub, widget);
    if (control != CC_GroupBox) return rect;
    // The caption stands a little in from the frame's corner.
    const QRect label = QProxyStyle::subControlRect(control, option, SC_GroupBoxLabel, widget).translated(kCaptionIndent, 0);
    if (sub == SC_GroupBoxLabel) return label;
    // An empty caption yields an empty label rectangle, and the frame then starts at the box's
    // top.
    const bool titled = label.isValid() && !label.isEmpty();
    if (sub == SC_GroupBoxFrame) {
      // The frame's top line runs through the caption's vertical centre.
      rect.setTop(titled ? label.center().y() : option->rect.top());
    } else if (sub == SC_GroupBoxContents) {
      // Items start just below the caption. TRadioGroup::PlaceItems depends on these insets.
      rect = option->rect.adjusted(2, titled ? label.bottom() + 1 : 2, -2, -2);
    }
    return rect;
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    // Any other control, or an option of another type, is drawn by the base style.
    if (control != CC_GroupBox || box == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // The frame first, drawn here (a style's own group frame keeps its
    // caption above it), then the caption on a patch of the window's colour
    // that breaks the frame's line.
    const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(box->palette.color(QPalette::Mid), 1));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset puts the antialiased 1-pixel line on pixel centres so it stays sharp.
    painter->drawRoundedRect(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
    if (box->text.isEmpty()) return;
    const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
    // Two extra pixels on each side break the frame line behind the caption.
    painter->fillRect(label.adjusted(-2, 0, 2, 0), box->palette.window());
    QStyleOptionGroupBox caption = *box;
    // Only the label subcontrol is left, so the base style draws the caption without its own
    // frame.
    caption.subControls = SC_GroupBoxLabel;
    QProxyStyle::drawComplexControl(control, &caption, painter, widget);
  }
};

}  // namespace

void UseWindowStyle() {
  // Repeated calls keep the installed style; QApplication takes ownership of the new one.
  if (dynamic_cast<TWindowStyle*>(QApplication::style()) == nullptr) QApplication::setStyle(new TWindowStyle);
}

}  // namespace gridport::gui
