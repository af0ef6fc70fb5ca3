/*
 * Puts the folder question to the user through a QML dialog and remembers the last confirmed
 * folder for the next one. chooseFolder() builds a browser and asks; the dialog then calls
 * chosen() or cancelled(), which settles the waiting task.
 */
#include "export/ui/folder_dialog_chooser.h"

#include "export/ui/folder_browser.h"

#include <QFileInfo>

namespace korvel {

FolderDialogChooser::FolderDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), question_(engine, window, std::nullopt) {}

FolderDialogChooser::~FolderDialogChooser() = default;

QString FolderDialogChooser::startFolder() const {
  // Covers both the first question, when nothing is remembered, and a remembered folder that has
  // since been removed.
  return QFileInfo(lastFolder_).isDir() ? lastFolder_ : FolderBrowser::picturesFolder();
}

Task<std::optional<QString>> FolderDialogChooser::chooseFolder(QString acceptLabel) {
  // Checked before the browser is replaced, since the open dialog is still using it.
  if (question_.open()) return question_.ask({}, {}, this);  // answers none at once
  // The browser goes with the chooser's next question or with the chooser.
  delete browser_;
  browser_ = new FolderBrowser(startFolder(), this);
  return question_.ask(QStringLiteral("/qt/qml/Korvel/ExportFolderDialog.qml"),
                       QVariantMap{{QStringLiteral("acceptLabel"), acceptLabel},
                                   {QStringLiteral("browser"), QVariant::fromValue<QObject*>(browser_.data())}},
                       this);
}

void FolderDialogChooser::chosen(const QString& folder) {
  if (!question_.open()) return;
  // A folder that vanished while the dialog was open counts as no answer, and the remembered one
  // is kept.
  if (!QFileInfo(folder).isDir()) {
    question_.finish(std::nullopt);
    return;
  }
  lastFolder_ = folder;
  question_.finish(folder);
}

void FolderDialogChooser::cancelled() { question_.cancel(); }

}  // namespace korvel
