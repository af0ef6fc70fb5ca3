#include "export/ui/folder_dialog_chooser.h"

namespace korvel {

FolderDialogChooser::FolderDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), question_(engine, window, std::nullopt) {}

FolderDialogChooser::~FolderDialogChooser() = default;

Task<std::optional<QString>> FolderDialogChooser::chooseFolder(QString acceptLabel) {
  return question_.ask(QStringLiteral("/qt/qml/Korvel/ExportFolderDialog.qml"),
                       QVariantMap{{QStringLiteral("acceptLabel"), acceptLabel}}, this);
}

void FolderDialogChooser::chosen(const QUrl& folder) {
  if (!question_.open()) return;
  const QString path = folder.toLocalFile();
  question_.finish(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

void FolderDialogChooser::cancelled() { question_.cancel(); }

}  // namespace korvel
