// What every window of the program shares: text conversion at the toolkit's
// boundary, the window font, the pictures, dialog filters, and the radio
// group control (a captioned box of radio items with an item index).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QPixmap>
#include <QRadioButton>
#include <QString>
#include <QStringList>

namespace gridport::gui {

// Texts of app/ are UTF-8; paths are the file system's bytes.
inline QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string FromQ(const QString& text) { return text.toStdString(); }
std::string PathFromQ(const QString& path);
QString PathToQ(const std::string& path);

// The windows' font: the desktop's default family at 8 points, or, where that
// family is wider than the layout allows, a narrower installed one.
QFont WindowFont();
// A fixed-size label, check box or radio item whose text still does not fit
// its box takes half a point less at a time, down to 7 points.
void FitTexts(QWidget* window);

// The program icon and the buttons' pictures, drawn for this program.
QIcon ProgramIcon();
QIcon UpdatePicture();
QIcon HelpPicture();
// A picture rendered at `width` x `height` logical pixels for the screen's scale.
QPixmap Picture(const QString& name, int width, int height, qreal device_pixel_ratio);

// "description|pattern; pattern" as a Qt name filter that shows the same
// description ("description (pattern pattern)", the pattern list hidden by
// the dialog's HideNameFilterDetails).
QString QtNameFilter(const std::string& filter);

// Draws group boxes with the caption in the frame's top line, as the
// layout's positions assume; a style that puts the caption above the frame
// (Fusion) would lay the frame over the first control inside. Installed on
// the application before any window is made.
void UseWindowStyle();

// True for an http or https address, the only ones handed to the desktop.
bool IsWebAddress(const QString& address);

// A radio group: the caption on the frame, items spread down the box as the
// original control spreads them, one item index (-1 when none is selected).
class TRadioGroup : public QGroupBox {
 public:
  TRadioGroup(const QString& object_name, const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;
  void SetItemIndex(int item);
  QRadioButton* Item(int item) const { return items_.at(static_cast<size_t>(item)); }
  int Count() const { return static_cast<int>(items_.size()); }
  // Sets the box and lays the items out at once (a hidden widget gets its
  // resize event only when it is shown).
  void setBoundsAndItems(int left, int top, int width, int height);
  // Called when the user selects an item.
  std::function<void(int)> on_click;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceItems();
  QButtonGroup group_;
  std::vector<QRadioButton*> items_;
};

}  // namespace gridport::gui
