#include "creation/ui/reference_views_view.h"

#include "runtime/short_lived_worker.h"

#include <QFile>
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

PhotoFileDialogChooser::PhotoFileDialogChooser(QQmlEngine* engine, QWindow* window, QObject* parent)
    : QObject(parent), question_(engine, window, QStringList()) {}

PhotoFileDialogChooser::~PhotoFileDialogChooser() = default;

QString PhotoFileDialogChooser::nameFilter(const FileTypeGroup& group) {
  QStringList patterns;
  for (const QString& extension : group.extensions) patterns.push_back(QStringLiteral("*.") + extension);
  return group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

Task<QStringList> PhotoFileDialogChooser::chooseFiles(FileTypeGroup group) {
  QVariantMap properties{{QStringLiteral("nameFilters"), QStringList{nameFilter(group)}},
                         {QStringLiteral("title"), group.label}};
  return question_.ask(QStringLiteral("/qt/qml/Korvel/ReferencePhotoFileDialog.qml"), std::move(properties), this);
}

void PhotoFileDialogChooser::chosen(const QList<QUrl>& files) {
  if (!question_.open()) return;
  QStringList paths;
  for (const QUrl& url : files)
    if (!url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile());
  question_.finish(std::move(paths));
}

void PhotoFileDialogChooser::cancelled() { question_.cancel(); }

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
