/*
 * Drives a sheet in which the user picks, orders and removes their own photos and then turns them
 * into a project. Opening creates the session that holds the staged photos, and the other
 * operations are refused until it is there. Each public coroutine checks its preconditions and
 * marks the sheet busy where needed, then hands over to a static coroutine holding a QPointer to
 * the sheet and a shared pointer to the session. Those test the pointer after each wait, since the
 * sheet can be destroyed meanwhile while the session lives on. The busy flag keeps picks, edits
 * and submits from overlapping.
 */
#include "photos/own_photo_import_sheet.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/event_loop.h"
#include "base/text_units.h"

#include <QUrl>

#include <utility>

namespace korvel {

namespace own_photo_sheet_text {
QString unreadableText(int count) {
  return QString::number(count) + (count == 1 ? QStringLiteral(" photo could") : QStringLiteral(" photos could")) +
         QStringLiteral(" not be read. Try a still JPEG, PNG or WebP under 40 MB; other selected photos are kept.");
}
}  // namespace own_photo_sheet_text

namespace sheet_words = own_photo_sheet_text;

OwnPhotoImportSheet::OwnPhotoImportSheet(std::shared_ptr<KorvelApi> api, Json product, Json settings,
                                         std::function<bool()> isCurrent, PhotoFileChooser* files, QString folder,
                                         QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      product_(std::move(product)),
      settings_(std::move(settings)),
      isCurrent_(std::move(isCurrent)),
      files_(files),
      folder_(std::move(folder)),
      progress_(sheet_words::kOpening) {}

OwnPhotoImportSheet::~OwnPhotoImportSheet() = default;

QString OwnPhotoImportSheet::productTitle() const { return qtext(korvel::text(product_, "title")); }

QString OwnPhotoImportSheet::variantLine() const {
  const Json& wanted = field(settings_, "variant_id");
  for (const Json& variant : arr(field(product_, "variants"))) {
    // Two null ids compare equal, so without the null test a selection with no variant could match
    // a variant that has no id.
    if (field(variant, "id") == wanted && !wanted.is_null())
      return QStringLiteral("Selected option: ") + qtext(korvel::text(variant, "name"));
  }
  return {};
}

QVariantList OwnPhotoImportSheet::cards() const {
  QVariantList list;
  // Before the session has opened, or after opening failed, the list is empty.
  if (!session_) return list;
  const auto& photos = session_->photos();
  for (std::size_t i = 0; i < photos.size(); ++i) {
    list.push_back(QVariantMap{
        {QStringLiteral("key"), qtext(photos[i].digest)},
        {QStringLiteral("label"), QStringLiteral("Photo ") + QString::number(i + 1)},
        {QStringLiteral("source"), QUrl::fromLocalFile(session_->file(photos[i].digest))},
        {QStringLiteral("canMoveEarlier"), !locked() && i > 0},
        {QStringLiteral("canRemove"), !locked()},
        {QStringLiteral("draggable"), !locked()},
    });
  }
  return list;
}

QString OwnPhotoImportSheet::mainLabel() const {
  if (submitted()) return sheet_words::kRetry;
  // Without a session the count is 0, which gives "Use 0 photos"; only exactly 1 takes the
  // singular.
  const std::size_t n = session_ ? session_->photos().size() : 0;
  return n == 1 ? QStringLiteral("Use 1 photo") : QStringLiteral("Use %1 photos").arg(n);
}

void OwnPhotoImportSheet::setBusy(bool busy) {
  // An unchanged value emits nothing, so callers that also set the error or progress text emit
  // changed() themselves.
  if (busy_ == busy) return;
  busy_ = busy;
  if (onBusyChanged) onBusyChanged(busy);
  Q_EMIT changed();
}

bool OwnPhotoImportSheet::close() {
  if (busy_) return false;
  if (onFinish) onFinish();
  return true;
}

// The result is stored before onFinish runs, so whoever reacts to the closing can already read it.
// close() leaves it empty, which callers see as no project.
void OwnPhotoImportSheet::finish(std::optional<Json> project) {
  result_ = std::move(project);
  if (onFinish) onFinish();
}

Task<> OwnPhotoImportSheet::load() {
  // A folder passed to the constructor is kept. With neither a folder nor an api it stays empty,
  // and loadOn turns that into the open error.
  if (folder_.isEmpty() && api_) {
    folder_ = ownPhotoStagingFolder(api_->imageCacheScope(), field(product_, "id"),
                                    korvel::text(settings_, "variant_id"), truth(settings_, "batch_mode"));
  }
  auto session = OwnPhotoSession::create(folder_, settings_, product_);
  auto loading = loadOn(this, std::move(session));
  co_await std::move(loading);
}

Task<> OwnPhotoImportSheet::loadOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session) {
  bool ok = true;
  try {
    if (self->folder_.isEmpty()) throw ApiException(own_photo_text::kOpenFailed);
    auto opening = session->open();
    co_await std::move(opening);
  } catch (...) {
    ok = false;
  }
  if (!self || !self->shown_) co_return;
  // The session is published only once it has opened, so edits and submits stay refused during
  // loading. After a failure session_ stays null and opened() remains false.
  if (ok) self->session_ = std::move(session);
  else self->error_ = sheet_words::kOpenFailed;
  self->progress_.clear();
  Q_EMIT self->changed();
}

Task<> OwnPhotoImportSheet::selectPhotos() {
  if (!mayChange()) co_return;
  setBusy(true);
  error_.clear();
  progress_ = sheet_words::kChoose;
  Q_EMIT changed();
  auto selecting = selectOn(this, session_, files_);
  co_await std::move(selecting);
}

// Adds the picked files one after another, reading each only when its turn comes. The chooser is a
// raw pointer used until the last read, so it must outlive the whole selection.
Task<> OwnPhotoImportSheet::selectOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                                     PhotoFileChooser* files) {
  QStringList chosen;
  bool pickerFailed = false;
  try {
    if (!files) throw std::runtime_error("no file chooser");
    auto choosing = files->chooseFiles(photoFileGroup(sheet_words::kGroupLabel));
    chosen = co_await std::move(choosing);
  } catch (...) {
    // A missing chooser lands here too, through the throw above, and is reported like a picker
    // that failed. An empty choice is no failure: the loop does not run and no error is set.
    pickerFailed = true;
  }
  if (self && pickerFailed) self->error_ = sheet_words::kPickerFailed;
  if (self && !pickerFailed && self->valid()) {
    int unreadable = 0, repeats = 0;
    bool stopped = false;
    for (int i = 0; i < chosen.size(); ++i) {
      // Each round waits twice, for the add and for the frame, and the sheet may go away or stop
      // being current during either. This test covers the frame wait of the previous round, the
      // one after the add covers the other.
      if (!self || !self->valid()) {
        stopped = true;
        break;
      }
      // Tested before each read against the session's current count, so photos saved earlier count
      // and repeats do not. With one place left and three new, readable picks, the first is added
      // and the second ends the loop.
      if (session->photos().size() >= kMaxImportPhotos) {
        self->error_ = sheet_words::kUpTo20;
        break;
      }
      self->progress_ = QStringLiteral("Preparing photo %1 of %2").arg(i + 1).arg(chosen.size());
      Q_EMIT self->changed();
      const QString file = chosen[i];
      PickedPhotoRead read = [files, file](qint64 limit) { return files->readFile(file, limit); };
      try {
        auto adding = session->add(std::move(read));
        const bool added = co_await std::move(adding);
        if (!added) ++repeats;
      } catch (...) {
        // One bad file is only counted, so the remaining picks are still tried.
        ++unreadable;
      }
      if (!self || !self->valid()) {
        stopped = true;
        break;
      }
      Q_EMIT self->changed();
      if (self->nextFrame) {
        auto framing = self->nextFrame();
        co_await std::move(framing);
      } else {
        auto yielding = yieldToEventLoop();
        co_await std::move(yielding);
      }
    }
    if (self && !stopped) {
      // Unreadable files take precedence over repeats, and either message replaces the limit
      // message set in the loop.
      if (unreadable > 0) self->error_ = sheet_words::unreadableText(unreadable);
      else if (repeats > 0) self->error_ = sheet_words::kRepeated;
    }
  }
  if (!self || !self->shown_) co_return;
  self->progress_.clear();
  self->setBusy(false);
  Q_EMIT self->changed();
}

Task<> OwnPhotoImportSheet::movePhoto(int from, int to) {
  if (!mayChange()) co_return;
  auto photos = session_->photos();
  const int n = int(photos.size());
  if (from < 0 || from >= n || to < 0 || to >= n || from == to) co_return;
  // The copy is taken before the change, because changeOn needs the old order if saving fails.
  const auto before = photos;
  OwnPhotoEntry moved = photos[std::size_t(from)];
  photos.erase(photos.begin() + from);
  // `to` is the index in the finished list, as the insert follows the erase. Moving 0 to 2 in A B
  // C D gives B C D, then B C A D; moving 3 to 1 gives A D B C.
  photos.insert(photos.begin() + to, std::move(moved));
  session_->setPhotos(std::move(photos));
  setBusy(true);
  auto changing = changeOn(this, session_, before);
  co_await std::move(changing);
}

Task<> OwnPhotoImportSheet::removePhoto(int index) {
  if (!mayChange()) co_return;
  auto photos = session_->photos();
  if (index < 0 || index >= int(photos.size())) co_return;
  const auto before = photos;
  photos.erase(photos.begin() + index);
  session_->setPhotos(std::move(photos));
  setBusy(true);
  auto changing = changeOn(this, session_, before);
  co_await std::move(changing);
}

// Saves an order that is already set in the session, and puts the old one back if that fails. The
// rollback happens even when the sheet is gone; it cannot overwrite a newer edit made through the
// sheet, as busy refuses those until the save ends.
Task<> OwnPhotoImportSheet::changeOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                                     std::vector<OwnPhotoEntry> before) {
  bool failed = false;
  try {
    auto saving = session->save();
    co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  if (failed) {
    session->setPhotos(std::move(before));
    if (self) self->error_ = sheet_words::kSaveFailed;
  }
  if (!self || !self->shown_) co_return;
  self->setBusy(false);
  Q_EMIT self->changed();
}

Task<> OwnPhotoImportSheet::submit() {
  // Unlike the edits, this lets an already submitted session through, which is how a retry reaches
  // commit again.
  if (!canSubmit()) co_return;
  // Comes before the busy flag is set, so a refusal leaves the selection editable and commits
  // nothing.
  if (!refusal_.isEmpty()) {
    error_ = refusal_;
    Q_EMIT changed();
    co_return;
  }
  setBusy(true);
  error_.clear();
  progress_ = sheet_words::kSaving;
  Q_EMIT changed();
  auto submitting = submitOn(this, session_, api_);
  co_await std::move(submitting);
}

Task<> OwnPhotoImportSheet::submitOn(QPointer<OwnPhotoImportSheet> self, std::shared_ptr<OwnPhotoSession> session,
                                     std::shared_ptr<KorvelApi> api) {
  std::optional<Json> project;
  QString failure;
  try {
    // Answers false once the sheet is destroyed, has left the screen or is no longer current for
    // its caller. It holds the QPointer, not the sheet, so commit may call it at any of those
    // times.
    std::function<bool()> isCurrent = [self] { return self && self->valid(); };
    std::function<void(QString)> onProgress = [self](QString line) {
      if (!self || !self->shown_) return;
      self->progress_ = std::move(line);
      Q_EMIT self->changed();
    };
    auto committing = session->commit(api, std::move(isCurrent), std::move(onProgress));
    project = co_await std::move(committing);
  } catch (const ApiException& e) {
    failure = qtext(e.message());
  } catch (...) {
    failure = sheet_words::kInterrupted;
  }
  // Staged files are discarded only when a project came back, so a failed import keeps them for
  // the retry. The separate try keeps a failed discard from turning a finished import into an
  // error, and it runs even if the sheet has gone.
  if (project) {
    try {
      auto discarding = session->discard();
      co_await std::move(discarding);
    } catch (...) {
      // The project is made; a staging folder left behind only costs space.
    }
  }
  if (!self || !self->shown_) co_return;
  if (project) {
    // Closed with the project even when the wizard moved on meanwhile: a sheet left open would
    // show photos whose files are gone. The caller decides what the project changes.
    self->setBusy(false);
    self->progress_.clear();
    self->finish(std::move(project));
    co_return;
  }
  // Also reached when commit returns no project without throwing; failure is then empty and no
  // error shows.
  self->error_ = failure;
  self->progress_.clear();
  self->setBusy(false);
  Q_EMIT self->changed();
}

Task<std::optional<Json>> showOwnPhotoImportSheet(RouteHost* host, std::function<QVariant(QObject* sheet)> content,
                                                  std::shared_ptr<KorvelApi> api, Json product, Json settings,
                                                  std::function<bool()> isCurrent, PhotoFileChooser* files,
                                                  QString refusal) {
  auto sheet = std::make_shared<OwnPhotoImportSheet>(std::move(api), std::move(product), std::move(settings),
                                                     std::move(isCurrent), files);
  sheet->setRefusal(std::move(refusal));
  // Loading starts from the callback, whose copy of the shared pointer keeps the sheet alive along
  // with this coroutine's own. The result is read only after hosting has ended.
  auto hosting = hostBusySheet(host, "/own-photos", content ? content(sheet.get()) : QVariant(), sheet,
                               [sheet] { (void)sheet->load(); });
  co_await std::move(hosting);
  std::optional<Json> project = sheet->result();
  co_return project;
}

}  // namespace korvel
