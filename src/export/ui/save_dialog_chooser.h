#pragma once
// The save-file chooser of the desktop build: the Qt Quick file dialog in save mode over the window,
// proposing a file name in the user's Pictures folder.

#include "export/save_file_chooser.h"
#include "views/ui/dialog_question.h"

#include <QObject>
#include <QUrl>

#include <optional>

class QQmlEngine;
class QWindow;

namespace korvel {

class SaveDialogChooser final : public QObject, public SaveFileChooser {
  Q_OBJECT
 public:
  // The dialog opens over `window`, built by `engine`; both must outlive the chooser.
  SaveDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent = nullptr);
  ~SaveDialogChooser() override;

  Task<std::optional<QString>> chooseSaveFile(QString suggestedName, QString mimeType) override;

  bool asking() const { return question_.open(); }
  // The proposal of the open question, as the dialog shows it.
  const QUrl& proposal() const { return proposal_; }

  // Called by the dialog.
  Q_INVOKABLE void chosen(const QUrl& file);
  Q_INVOKABLE void cancelled();

 private:
  DialogQuestion<std::optional<QString>> question_;
  QUrl proposal_;
};

}  // namespace korvel
