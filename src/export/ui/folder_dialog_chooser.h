#pragma once
// The folder chooser of the desktop build: the Qt Quick folder dialog, which uses the desktop's own
// dialog where a platform theme offers one (the XDG desktop portal or GTK) and Qt's QML dialog
// otherwise.

#include "export/folder_chooser.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>

#include <memory>

class QQmlEngine;
class QWindow;

namespace korvel {

class FolderDialogChooser final : public QObject, public FolderChooser {
  Q_OBJECT
 public:
  // The dialog opens over `window`, built by `engine`; both must outlive the chooser.
  FolderDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent = nullptr);
  ~FolderDialogChooser() override;

  Task<std::optional<QString>> chooseFolder(QString acceptLabel) override;

  // The open folder dialog, or null.
  QObject* dialog() const { return dialog_ ? dialog_->property("dialog").value<QObject*>() : nullptr; }

  // Called by the dialog.
  Q_INVOKABLE void chosen(const QUrl& folder);
  Q_INVOKABLE void cancelled();

 private:
  struct Pending;
  QQmlEngine* engine_;
  QPointer<QWindow> window_;
  std::unique_ptr<QObject> dialog_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace korvel
