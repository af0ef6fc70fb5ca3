/*
 * Runs the page's scan, folder choice and media sum as coroutines and turns the scanned JSON
 * entries into the card maps the view binds to. The public tasks pass a QPointer to static
 * coroutines, which test it after a worker or dialog returns, because the page may be gone by
 * then. loading_, error_, entries_ and storage_ are the shared state: the coroutines fill them
 * first and emit changed() afterwards, so the view reads a consistent set. Choosing a folder adds
 * it to chosen_ and goes through the same load as the first scan.
 */
#include "dashboard/personal_library_page.h"

#include "base/file_system_exception.h"
#include "base/task_failures.h"
#include "export/folder_chooser.h"
#include "library/dashboard_labels.h"
#include "library/dashboard_projection.h"
#include "library/korvel_activity.h"
#include "sync/project_records.h"

#include <QDebug>

namespace korvel {

namespace {

constexpr int kCoversPerCard = 4;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

PersonalLibraryCover::PersonalLibraryCover(QString root, QString asset,
                                           std::function<Task<QString>(QString, QString)> resolve, QObject* parent)
    : QObject(parent) {
  // Only the chosen branch of the conditional is evaluated, so root and asset are moved from once
  // although both branches name them.
  Task<QString> resolving = resolve ? resolve(std::move(root), std::move(asset))
                                    : resolvePrivateAssetFile(std::move(root), std::move(asset));
  ignoringFailure(resolveOn(QPointer<PersonalLibraryCover>(this), std::move(resolving)));
}

// Static and taking its arguments by value, so the coroutine frame owns the task and the guarded
// pointer, and nothing relies on `this` after the wait.
Task<> PersonalLibraryCover::resolveOn(QPointer<PersonalLibraryCover> self, Task<QString> resolving) {
  QString file;
  bool ok = true;
  try {
    file = co_await std::move(resolving);
  } catch (...) {
    ok = false;  // a path that leaves the assets, or a missing file: the placeholder
  }
  if (!self) co_return;
  // On failure source_ stays an empty URL and only failed_ tells the view; both are set before the
  // one signal that announces them.
  if (ok) self->source_ = QUrl::fromLocalFile(file);
  self->failed_ = !ok;
  Q_EMIT self->changed();
}

CloudPersonalLibraryPage::CloudPersonalLibraryPage(CloudPersonalLibraryContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

CloudPersonalLibraryPage::~CloudPersonalLibraryPage() = default;

// loading_ starts out true, so the text cannot show before the first scan has ended. An error also
// suppresses it, as an unread library is not the same as an empty one.
QString CloudPersonalLibraryPage::emptyText() const {
  if (loading_ || !entries_.empty() || !error_.isEmpty()) return {};
  return QStringLiteral("No saved personal projects were found on this device.");
}

QStringList CloudPersonalLibraryPage::roots() const {
  return personalLibraryRoots(chosen_, context_.documents, context_.executableDirectory);
}

void CloudPersonalLibraryPage::log(const QString& line) const {
  if (context_.log) context_.log(line);
  else qDebug().noquote() << line;
}

Task<> CloudPersonalLibraryPage::load() { return loadOn(QPointer<CloudPersonalLibraryPage>(this)); }

Task<> CloudPersonalLibraryPage::loadOn(QPointer<CloudPersonalLibraryPage> self) {
  if (!self) co_return;
  Task<PersonalLibraryScan> scanning =
      self->context_.scan ? self->context_.scan(self->roots()) : scanCloudPersonalLibraries(self->roots());
  // Stays empty when the scan throws, which is how the code after the handlers tells a failed
  // worker from a scan that found no projects.
  std::optional<PersonalLibraryScan> scan;
  bool filesystem = false;
  try {
    scan = co_await std::move(scanning);
  } catch (const FileSystemException&) {
    // The kind of exception only picks the log line; the user sees the same error either way.
    filesystem = true;
  } catch (...) {
  }
  if (!scan) {
    // The worker failed as a whole: the entries shown before stay.
    if (self) {
      self->log(filesystem ? QStringLiteral("KorvelPersonalLibrary: worker-filesystem")
                           : QStringLiteral("KorvelPersonalLibrary: worker-unavailable"));
      self->error_ = QString::fromUtf8(kPersonalLibraryNotOpened);
      self->loading_ = false;
      Q_EMIT self->changed();
    }
    co_return;
  }
  if (!self) co_return;
  for (const std::string& code : scan->diagnostics) self->log(QStringLiteral("KorvelPersonalLibrary: ") + qs(code));
  self->entries_ = std::move(scan->projects);
  // Diagnostics do not discard what was read. Three projects with one diagnostic show three cards
  // and the \"partly read\" text; no projects with one diagnostic give \"could not be opened\".
  if (scan->diagnostics.empty()) self->error_.clear();
  else
    self->error_ = QString::fromUtf8(self->entries_.empty() ? kPersonalLibraryNotOpened : kPersonalLibraryPartlyRead);
  self->loading_ = false;
  Q_EMIT self->changed();
}

Task<> CloudPersonalLibraryPage::chooseFolder() { return chooseOn(QPointer<CloudPersonalLibraryPage>(this)); }

Task<> CloudPersonalLibraryPage::chooseOn(QPointer<CloudPersonalLibraryPage> self) {
  // loading_ is set from construction until the first load ends, so a folder cannot be asked for
  // before then.
  if (!self || !self->context_.folderChooser || self->loading_) co_return;
  // This copy keeps the chooser alive while its dialog is open, even if the page and its context
  // are destroyed meanwhile.
  std::shared_ptr<FolderChooser> chooser = self->context_.folderChooser;
  auto asking = chooser->chooseFolder(QString::fromLatin1(kPersonalLibraryChooseLabel));
  const std::optional<QString> folder = co_await std::move(asking);
  // A cancelled dialog leaves the chosen folders, the cards and any shown error as they were.
  if (!folder || folder->isEmpty() || !self) co_return;
  self->chosen_.push_back(*folder);
  // loadOn clears loading_ but never sets it, so it is set and announced here, before the scan
  // starts.
  self->loading_ = true;
  self->error_.clear();
  Q_EMIT self->changed();
  auto loading = loadOn(self);
  co_await std::move(loading);
}

Task<> CloudPersonalLibraryPage::showStorageDetails(int card) {
  return storageOn(QPointer<CloudPersonalLibraryPage>(this), card);
}

Task<> CloudPersonalLibraryPage::storageOn(QPointer<CloudPersonalLibraryPage> self, int card) {
  if (!self || card < 0 || card >= static_cast<int>(self->entries_.size())) co_return;
  // Root, assets and title are all taken before the wait: a load finishing meanwhile replaces
  // entries_, and the same card number could then mean another project.
  const Json entry = self->entries_[static_cast<std::size_t>(card)];
  const QString root = qs(text(entry, "root"));
  QStringList assets;
  for (const std::string& asset : projectAssets(field(entry, "project"))) assets.push_back(qs(asset));
  const QString title = qs(korvelProjectName(field(entry, "project")));
  auto summing = self->context_.mediaBytes ? self->context_.mediaBytes(root, assets) : localMediaBytes_(root, assets);
  std::optional<std::int64_t> bytes;
  try {
    bytes = co_await std::move(summing);
  } catch (...) {
    // A sum that throws and one that returns no value end in the same \"could not be verified\"
    // message, so no partial total is shown.
    bytes.reset();
  }
  if (!self) co_return;
  const QString message = bytes ? QStringLiteral("Saved media on this device: ") + dashboardMediaSizeLabel(*bytes)
                                : QString::fromUtf8(kPersonalLibraryUnverified);
  self->storage_ = QVariantMap{{"title", title}, {"text", message}};
  Q_EMIT self->changed();
}

void CloudPersonalLibraryPage::choose() { ignoringFailure(chooseFolder()); }

void CloudPersonalLibraryPage::storageDetails(int card) { ignoringFailure(showStorageDetails(card)); }

void CloudPersonalLibraryPage::closeStorage() {
  // The properties share one changed signal, so an emit with nothing to close would make the view
  // read the cards again for no reason.
  if (storage_.isEmpty()) return;
  storage_.clear();
  Q_EMIT changed();
}

// The page is the parent of each cover and frees it, so the map holds plain pointers. Entries
// outlive a rescan, and a repeated request from the view gets the same object without another file
// check.
QObject* CloudPersonalLibraryPage::cover(const QString& root, const QString& asset) {
  const auto key = std::make_pair(root, asset);
  if (auto it = covers_.find(key); it != covers_.end()) return it->second;
  auto* made = new PersonalLibraryCover(root, asset, context_.assetFile, this);
  covers_[key] = made;
  return made;
}

QVariantList CloudPersonalLibraryPage::cards() const {
  QVariantList out;
  for (const Json& entry : entries_) {
    const Json& project = field(entry, "project");
    QVariantList covers;
    for (const Json& slide : arr(field(project, "slides"))) {
      const Json& asset = field(slide, "asset");
      // The type test must come first, since get_ref throws on a value that is not a string.
      // Slides without an asset under \"assets/\" are passed over and do not use up one of the
      // cover places.
      if (!asset.is_string() || !asset.get_ref<const std::string&>().starts_with("assets/")) continue;
      covers.push_back(QVariantMap{{"root", qs(text(entry, "root"))}, {"asset", qs(asset.get<std::string>())}});
      // With six slides of which the second has no asset, the covers come from slides 1, 3, 4 and
      // 5, and the sixth is not looked at.
      if (covers.size() == kCoversPerCard) break;
    }
    const std::optional<QDateTime> created = dashboardProjectDate(field(project, "created"));
    const std::optional<KorvelActivityIssue> issue = korvelActivityIssue(project);
    out.push_back(QVariantMap{
        {"title", qs(korvelProjectName(project))},
        {"covers", covers},
        {"photos", QStringLiteral("%1 of %2 photos \u00b7 On this device")
                       .arg(integer(entry, "savedPhotoCount"))
                       .arg(integer(entry, "slideCount"))},
        {"created", created ? QStringLiteral("Created ") + dashboardDateLabel(*created)
                            : QStringLiteral("Creation date unavailable")},
        {"expiry", QStringLiteral("Local copy \u00b7 No server expiration")},
        {"issue", issue ? qs(issue->title) : QString()}});
  }
  return out;
}

}  // namespace korvel
