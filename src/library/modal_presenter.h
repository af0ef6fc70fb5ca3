#pragma once
// How library sheets and dialogs open: a page supplies a presenter that shows a QML component of the
// App's module modally over a view model and says when it is gone. The view model decides everything
// a test needs to see (texts, order, enabling, the result); the component is layout only.

#include "base/task.h"

#include <QObject>
#include <QString>

#include <memory>

namespace korvel {

class ModalViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

 public:
  using QObject::QObject;

  // True from the moment the presenter shows the view until it is gone.
  bool shown() const { return shown_; }
  void setShown(bool shown);

 Q_SIGNALS:
  // A choice was made: the presenter closes the view.
  void closeRequested();
  void shownChanged();

 protected:
  void requestClose() { Q_EMIT closeRequested(); }

 private:
  bool shown_ = false;
};

class ModalPresenter {
 public:
  virtual ~ModalPresenter() = default;
  // Shows `component` (a QML file name of the App's module) modally with `model` as its view model and
  // completes once the view is gone: closed on the model's `closeRequested`, or dismissed by the user.
  // The presenter marks the model shown while the view is up.
  virtual Task<> present(QString component, std::shared_ptr<ModalViewModel> model) = 0;
};

}  // namespace korvel
