// Watches for modal windows from a timer and hands each new one, once, to a
// handler: the window tests answer message boxes and dialogs that a run or a
// check brings up while its caller waits inside exec().
#pragma once

#include <functional>
#include <utility>

#include <QApplication>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace gridport::test {

class TModalWatch {
 public:
  explicit TModalWatch(std::function<void(QWidget*)> handler) : handler_(std::move(handler)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  // A window the handler left open that may come up again (a reused dialog)
  // is handed over anew when it shows next.
  static void HandAgainWhenShown(QWidget* modal) { modal->setProperty("answered", false); }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    handler_(modal);
  }
  std::function<void(QWidget*)> handler_;
  QTimer timer_;
};

}  // namespace gridport::test
