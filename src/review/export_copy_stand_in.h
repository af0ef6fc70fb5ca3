#pragma once
// A plain post text dialog until the full one lands: "Ready to post" with the export's result line
// first, else "Copy post text", then the title, the description and the on-screen text, and "Done".

#include "base/task.h"
#include "library/export_copy.h"

#include <QObject>
#include <QString>

#include <optional>

namespace korvel {

class ExportNavigator;

inline constexpr const char* kExportCopyStandInComponent = "ExportCopyStandInDialog.qml";

class ExportCopyStandIn : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(QString postTitle READ postTitle CONSTANT)
  Q_PROPERTY(QString description READ description CONSTANT)
  Q_PROPERTY(QString onScreenText READ onScreenText CONSTANT)

 public:
  ExportCopyStandIn(ExportCopy copy, std::optional<QString> message, QObject* parent = nullptr)
      : QObject(parent), copy_(std::move(copy)), message_(std::move(message)) {}
  QString title() const { return message_ ? QStringLiteral("Ready to post") : QStringLiteral("Copy post text"); }
  QString message() const { return message_.value_or(QString()); }
  QString postTitle() const { return QString::fromStdString(copy_.title); }
  QString description() const { return QString::fromStdString(copy_.description); }
  QString onScreenText() const { return QString::fromStdString(copy_.text); }
  Q_INVOKABLE void done() { Q_EMIT closeRequested(); }

 Q_SIGNALS:
  void closeRequested();

 private:
  ExportCopy copy_;
  std::optional<QString> message_;
};

// Shows the dialog on the navigator and completes when it closed.
Task<> showExportCopyStandIn(ExportNavigator* navigator, ExportCopy copy, std::optional<QString> message);

}  // namespace korvel
