#include "creation/ui/reference_views_view.h"

#include "base/completer.h"
#include "runtime/short_lived_worker.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <stdexcept>

namespace korvel {

QVariantList ReferenceViewsDialogModel::rows() const {
  QVariantList list;
  for (const auto& row : content_.rows)
    list.push_back(QVariantMap{{QStringLiteral("path"), row.path},
                               {QStringLiteral("title"), row.title},
                               {QStringLiteral("description"), row.description}});
  return list;
}

void ProductFactsForm::setText(const QString& text) {
  const QString kept = limitProductFacts(text);
  // A cut text is told back even when it equals the old one, so the field drops the extra input.
  const bool cut = kept.size() != text.size();
  if (kept == text_ && !cut) return;
  text_ = kept;
  Q_EMIT changed();
}

QString ProductFactsForm::counter() const {
  return QString::number(productFactsLength(text_)) + QStringLiteral(" / ") + QString::number(kProductFactsLimit);
}

struct PhotoFileDialogChooser::Pending {
  Completer<QStringList> result;
};

PhotoFileDialogChooser::PhotoFileDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), engine_(engine), window_(window) {}

PhotoFileDialogChooser::~PhotoFileDialogChooser() {
  if (pending_) pending_->result.complete(QStringList());
}

QString PhotoFileDialogChooser::nameFilter(const FileTypeGroup& group) {
  QStringList patterns;
  for (const QString& extension : group.extensions) patterns.push_back(QStringLiteral("*.") + extension);
  return group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

Task<QStringList> PhotoFileDialogChooser::chooseFiles(FileTypeGroup group) {
  if (pending_) co_return QStringList();
  QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/qt/qml/Korvel/ReferencePhotoFileDialog.qml")));
  if (!component.isReady()) {
    qWarning("The file dialog is not available: %s", qPrintable(component.errorString()));
    co_return QStringList();
  }
  QVariantMap properties{{"receiver", QVariant::fromValue(static_cast<QObject*>(this))},
                         {"nameFilters", QStringList{nameFilter(group)}},
                         {"title", group.label}};
  if (window_) properties.insert(QStringLiteral("parentWindow"), QVariant::fromValue(window_.data()));
  dialog_.reset(component.createWithInitialProperties(properties));
  auto* item = qobject_cast<QQuickItem*>(dialog_.get());
  if (!item) co_return QStringList();
  if (auto* quick = qobject_cast<QQuickWindow*>(window_.data())) item->setParentItem(quick->contentItem());
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  QMetaObject::invokeMethod(dialog_.get(), "open");
  auto waiting = pending->result.wait();
  QStringList files = co_await std::move(waiting);
  co_return files;
}

void PhotoFileDialogChooser::chosen(const QList<QUrl>& files) {
  auto pending = std::exchange(pending_, nullptr);
  if (!pending) return;
  QStringList paths;
  for (const QUrl& url : files)
    if (!url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile());
  pending->result.complete(paths);
  if (dialog_) dialog_.release()->deleteLater();
}

void PhotoFileDialogChooser::cancelled() {
  auto pending = std::exchange(pending_, nullptr);
  if (pending) pending->result.complete(QStringList());
  if (dialog_) dialog_.release()->deleteLater();
}

Task<QByteArray> PhotoFileDialogChooser::readFile(QString file, qint64 limit) {
  std::function<QByteArray()> work = [file, limit] {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("the file could not be opened");
    QByteArray bytes = source.read(limit);
    if (source.error() != QFileDevice::NoError) throw std::runtime_error("the file could not be read");
    return bytes;
  };
  auto reading = runInShortLivedWorker<QByteArray>(QStringLiteral("reference-file"), std::move(work));
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

}  // namespace korvel
