#pragma once
// The folder chooser of the desktop build: the Qt Quick folder dialog, which uses the desktop's own
// dialog where a platform theme offers one (the XDG desktop portal or GTK) and Qt's QML dialog
// otherwise.

#include "export/folder_chooser.h"
#include "views/ui/dialog_question.h"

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
  QObject* dialog() const { return question_.dialog(); }

  // Called by the dialog.
  Q_INVOKABLE void chosen(const QUrl& folder);
  Q_INVOKABLE void cancelled();

 private:
  DialogQuestion<std::optional<QString>> question_;
};

}  // namespace korvel
