#include "export/ui/folder_dialog_chooser.h"

#include "base/completer.h"

#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace korvel {

struct FolderDialogChooser::Pending {
  Completer<std::optional<QString>> result;
};

FolderDialogChooser::FolderDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), engine_(engine), window_(window) {}

FolderDialogChooser::~FolderDialogChooser() {
  if (pending_) pending_->result.complete(std::nullopt);
}

Task<std::optional<QString>> FolderDialogChooser::chooseFolder(QString acceptLabel) {
  // One question at a time: a second one while the dialog is up answers none.
  if (pending_) co_return std::nullopt;
  QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ExportFolderDialog.qml")));
  if (!component.isReady()) {
    qWarning("The folder dialog is not available: %s", qPrintable(component.errorString()));
    co_return std::nullopt;
  }
  QVariantMap properties{{"receiver", QVariant::fromValue(static_cast<QObject*>(this))},
                         {"acceptLabel", acceptLabel}};
  if (window_) properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(window_.data()));
  dialog_.reset(component.createWithInitialProperties(properties));
  auto* item = qobject_cast<QQuickItem*>(dialog_.get());
  if (!item) co_return std::nullopt;
  // Inside the window's scene, the dialog opens over that window.
  if (auto* quick = qobject_cast<QQuickWindow*>(window_.data())) item->setParentItem(quick->contentItem());
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  QMetaObject::invokeMethod(dialog_.get(), "open");
  std::optional<QString> folder = co_await pending->result.wait();
  co_return folder;
}

void FolderDialogChooser::chosen(const QUrl& folder) {
  auto pending = std::exchange(pending_, nullptr);
  if (!pending) return;
  const QString path = folder.toLocalFile();
  if (path.isEmpty()) {
    pending->result.complete(std::nullopt);
  } else {
    pending->result.complete(path);
  }
  if (dialog_) dialog_.release()->deleteLater();
}

void FolderDialogChooser::cancelled() {
  auto pending = std::exchange(pending_, nullptr);
  if (pending) pending->result.complete(std::nullopt);
  if (dialog_) dialog_.release()->deleteLater();
}

}  // namespace korvel
