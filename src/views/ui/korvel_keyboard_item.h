#pragma once
// The key rule as a focus wrapper for QML: the screen's content sits inside it, and it turns the
// key presses that reach it into steps and undo or redo. A key is taken only when the screen
// handles the matching signal (step, verticalStep, history).

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// True when `item` is an editable text field or a slider, or lies inside one.
bool insideTextOrSlider(const QQuickItem* item);

class KorvelKeyboardItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(KorvelKeyboard)
  // Named apart from QQuickItem's `enabled`, which would also cut the content off from input.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool autofocus READ autofocus WRITE setAutofocus NOTIFY autofocusChanged)

 public:
  explicit KorvelKeyboardItem(QQuickItem* parent = nullptr);

  bool active() const { return active_; }
  void setActive(bool value);
  bool autofocus() const { return autofocus_; }
  void setAutofocus(bool value);

 Q_SIGNALS:
  void activeChanged();
  void autofocusChanged();
  void step(int direction);
  void verticalStep(int direction);
  void history(bool redo);

 protected:
  void componentComplete() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class Handler { Step, VerticalStep, History };
  bool handles(Handler handler) const;
  bool active_ = true;
  bool autofocus_ = false;
};

}  // namespace korvel
