#pragma once
// The three-step welcome tour: its one piece of state is the step shown; its result is "skip",
// "create", or none when it was closed another way (a tap outside it).

#include "library/modal_presenter.h"

#include <QColor>
#include <QString>

#include <optional>

namespace korvel {

inline constexpr const char* kTutorialComponent = "KorvelTutorialDialog.qml";
inline constexpr const char* kTutorialPreference = "korvel_tutorial_v1";
inline constexpr const char* kTutorialSaveFailed = "Could not save your tutorial preference. Try again.";
inline constexpr int kTutorialSteps = 3;

class KorvelTutorialDialog final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(int step READ step NOTIFY stepChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString stepLabel READ stepLabel NOTIFY stepChanged)
  Q_PROPERTY(QString heading READ heading NOTIFY stepChanged)
  Q_PROPERTY(QString body READ body NOTIFY stepChanged)
  // "bag", "carousel" or "share", on its tint.
  Q_PROPERTY(QString illustration READ illustration NOTIFY stepChanged)
  Q_PROPERTY(QColor tint READ tint NOTIFY stepChanged)
  Q_PROPERTY(bool showBack READ showBack NOTIFY stepChanged)
  Q_PROPERTY(QString mainLabel READ mainLabel NOTIFY stepChanged)

 public:
  using ModalViewModel::ModalViewModel;

  int step() const { return step_; }
  QString title() const { return QStringLiteral("Welcome to Korvel 2"); }
  QString stepLabel() const;
  QString heading() const;
  QString body() const;
  QString illustration() const;
  QColor tint() const;
  bool showBack() const { return step_ > 0; }
  QString mainLabel() const;
  const std::optional<QString>& result() const { return result_; }

  // "Next" on steps 0 and 1, "Let’s create" (closing with "create") on the last.
  Q_INVOKABLE void next();
  Q_INVOKABLE void back();
  Q_INVOKABLE void skip();
  // Closed another way (a tap outside it): no result.
  Q_INVOKABLE void close() { requestClose(); }

 Q_SIGNALS:
  void stepChanged();

 private:
  void finish(const char* result);

  int step_ = 0;
  std::optional<QString> result_;
};

}  // namespace korvel
