#pragma once
// The folder chooser of the desktop build: the App's own folder dialog over the window. It opens in
// the folder chosen last (while the App runs), else in the user's Pictures folder, and confirms the
// folder one is in.

#include "export/folder_chooser.h"
#include "export/ui/folder_browser.h"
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

  // The open folder dialog, or null; the place it shows.
  QObject* dialog() const { return question_.dialog(); }
  FolderBrowser* browser() const { return browser_; }

  // The folder the next question opens in.
  QString startFolder() const;

  // Called by the dialog.
  Q_INVOKABLE void chosen(const QString& folder);
  Q_INVOKABLE void cancelled();
  Q_INVOKABLE bool asking() const { return question_.open(); }

 private:
  DialogQuestion<std::optional<QString>> question_;
  QString lastFolder_;
  QPointer<FolderBrowser> browser_;
};

}  // namespace korvel
