/*
 * Backs the reference dialogs: it turns prepared rows into maps for QML, holds the facts text
 * within its limit, and runs the photo dialog as an awaitable question. chooseFiles builds a fresh
 * browser and asks; the dialog then answers through chosen or cancelled, which completes the
 * question.
 */
#include "creation/ui/reference_views_view.h"

#include "runtime/short_lived_worker.h"

#include <QFile>
#include <QFileInfo>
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
  // Equal text that needed no cut ends here, so a field that writes the kept text back after
  // changed() does not set off another round.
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

QString PhotoFileDialogChooser::startFolder() const {
  // Checked at each question, so a remembered folder that has since been removed falls back to
  // Pictures.
  return QFileInfo(lastFolder_).isDir() ? lastFolder_ : FolderBrowser::picturesFolder();
}

Task<QStringList> PhotoFileDialogChooser::chooseFiles(FileTypeGroup group) {
  // This must come before the delete below: an open dialog is still bound to the present browser.
  if (question_.open()) return question_.ask({}, {}, this);  // answers none at once
  // The browser goes with the chooser's next question or with the chooser.
  delete browser_;
  browser_ = new PhotoFileBrowser(startFolder(), group.extensions, this);
  return question_.ask(QStringLiteral("/qt/qml/Korvel/PhotoFileDialog.qml"),
                       QVariantMap{{QStringLiteral("title"), QStringLiteral("Choose photos")},
                                   {QStringLiteral("browser"), QVariant::fromValue<QObject*>(browser_.data())}},
                       this);
}

void PhotoFileDialogChooser::chosen() {
  if (!question_.open() || !browser_) return;
  const QStringList picked = browser_->picked();
  // What is remembered is the folder on show when the dialog is accepted, even if the picks came
  // from others. Accepting with no picks leaves it as it was and answers with an empty list.
  if (!picked.isEmpty()) lastFolder_ = browser_->folders()->folder();
  question_.finish(picked);
}

void PhotoFileDialogChooser::cancelled() { question_.cancel(); }

Task<QByteArray> PhotoFileDialogChooser::readFile(QString file, qint64 limit) {
  std::function<QByteArray()> work = [file, limit] {
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) throw std::runtime_error("the file could not be opened");
    QByteArray bytes = source.read(limit);
    // read() returns an empty array both for an empty file and for a failure, so the error state
    // tells them apart. Reaching the limit is no error: 10 bytes read with a limit of 4 give the
    // first 4.
    if (source.error() != QFileDevice::NoError) throw std::runtime_error("the file could not be read");
    return bytes;
  };
  auto reading = runInShortLivedWorker<QByteArray>(QStringLiteral("reference-file"), std::move(work));
  QByteArray bytes = co_await std::move(reading);
  co_return bytes;
}

}  // namespace korvel
