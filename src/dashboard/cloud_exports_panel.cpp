/*
 * Shows the account's exports as list rows and opens one of them in a details sheet that draws its
 * photos again and saves them as a ZIP. The panel follows a shared ledger through a listener and
 * passes its signals on; the sheet gets the same ledger and a copy of the entry. The sheet's
 * longer work runs in static coroutines that hold a guarded pointer, since the sheet can be closed
 * or deleted during any wait. After a wait they look at that pointer and the closed flag before
 * they touch the sheet.
 */
#include "dashboard/cloud_exports_panel.h"

#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "export/save_file_chooser.h"
#include "review/project_export.h"

#include <QBuffer>
#include <QLocale>

#include <deque>
#include <exception>

namespace korvel {

namespace text_ = cloud_exports_text;

namespace {

QString titleOf(const Json& json) {
  const Json& title = field(json, "title");
  return title.is_string() ? qtext(title.get<std::string>()) : QString();
}

// Encodes in memory, so the view can use the result as an image source without a file.
QString pngDataUrl(const QImage& image) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace

QString cloudExportSubtitle(const CloudExportEntry& entry) {
  // The parts keep a fixed order, and a missing date is left out: "3 photos · Mar 5, 2026 ·
  // Waiting to sync". Blocked wins when an entry is also pending, and the C locale keeps the month
  // names English.
  const std::int64_t count = entry.photoCount();
  QStringList parts{QString::number(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"))};
  if (const auto created = entry.created())
    parts << QLocale::c().toString(created->toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
  if (entry.blocked) {
    parts << QString::fromUtf8(text_::kBlocked);
  } else if (entry.pending) {
    parts << QString::fromUtf8(text_::kPending);
  }
  return parts.join(QStringLiteral(" \u00b7 "));
}

QString cloudExportZipName(const Json& title) {
  static const KorvelRegex& unsafe = korvelPattern<R"([^A-Za-z0-9 _-])">();
  const std::string kept = trimText(unsafe.replaceAll(std::string_view(title.is_string() ? title.get<std::string>() : ""),
                                                      std::string_view("")));
  return qtext(kept.empty() ? std::string("Slideshow export") : kept) + QStringLiteral(".zip");
}

// --- the details sheet -----------------------------------------------------------------------

CloudExportDetails::CloudExportDetails(std::shared_ptr<DashboardExportLedger> ledger, CloudExportEntry entry,
                                       CloudExportsServices services, QObject* parent)
    : QObject(parent), ledger_(std::move(ledger)), entry_(std::move(entry)), services_(std::move(services)) {
  // Comes after the members are set, because readDetail copies the ledger and the entry from them.
  // Kept as a shared operation so that loaded() can wait for this same read.
  reading_ = std::make_shared<SharedOperation<void>>(readDetail(this));
}

CloudExportDetails::~CloudExportDetails() = default;

Task<> CloudExportDetails::readDetail(QPointer<CloudExportDetails> self) {
  // Copied into the coroutine's frame, as self may be null once the read returns.
  std::shared_ptr<DashboardExportLedger> ledger = self->ledger_;
  CloudExportEntry entry = self->entry_;
  try {
    auto reading = ledger->detail(std::move(entry));
    CloudExportEntry detailed = co_await std::move(reading);
    if (!self || self->closed_) co_return;
    self->detailed_ = std::move(detailed);
  } catch (const std::exception&) {
    if (!self || self->closed_) co_return;
    self->failed_ = true;
  }
  Q_EMIT self->changed();
}

Task<> CloudExportDetails::loaded() {
  // The local copy keeps the operation alive if the sheet is deleted while someone waits.
  auto op = reading_;
  auto waiting = op->wait();
  co_await std::move(waiting);
}

QString CloudExportDetails::failure() const { return failed_ ? QString::fromUtf8(text_::kDetailFailed) : QString(); }

QString CloudExportDetails::heading() const { return detailed_ ? titleOf(detailed_->json) : QString(); }

QString CloudExportDetails::line() const {
  if (!detailed_) return {};
  return countOf(detailed_->photoCount(), QStringLiteral("photo")) + QStringLiteral(" \u00b7 ") +
         qtext(detailed_->format()).toUpper();
}

QVariantList CloudExportDetails::thumbnails() const {
  QVariantList out;
  if (!available()) return out;
  // Positions count from 1, so index 0 is "Photo 1". A slide reads "loading" both before its
  // thumbnail is requested and while it renders.
  int position = 0;
  for (const Json& slide : detailed_->slides()) {
    ++position;
    const std::string id = text(slide, "id");
    QString state = QStringLiteral("loading");
    QString source;
    if (auto it = thumbnails_.find(id); it != thumbnails_.end() && it->second.done) {
      state = it->second.failed ? QStringLiteral("failed") : QStringLiteral("ready");
      source = it->second.source;
    }
    out.push_back(QVariantMap{{QStringLiteral("slideId"), qtext(id)},
                              {QStringLiteral("state"), state},
                              {QStringLiteral("source"), source},
                              {QStringLiteral("label"), QStringLiteral("Photo %1").arg(position)}});
  }
  return out;
}

QString CloudExportDetails::saveLabel() const {
  return QString::fromUtf8(busy_ ? text_::kPreparing : text_::kSave);
}

void CloudExportDetails::requestThumbnail(int index) {
  if (!available() || closed_) return;
  const std::vector<Json> slides = detailed_->slides();
  if (index < 0 || index >= int(slides.size())) return;
  const std::string id = text(slides[std::size_t(index)], "id");
  if (thumbnails_.contains(id)) return;
  // The empty entry marks the slide as requested before any work starts, so repeated calls stop at
  // the test above. A failed render keeps its entry too and is not tried again in this sheet.
  thumbnails_[id] = Thumbnail{};
  // Started once the view is back on the event loop: a thumbnail asked for while the strip builds
  // its cells must not change the strip's model under it.
  QPointer<CloudExportDetails> self(this);
  Json slide = slides[std::size_t(index)];
  QMetaObject::invokeMethod(
      this, [self, id, slide] { [[maybe_unused]] auto rendering = renderThumbnail(self, id, slide); },
      Qt::QueuedConnection);
}

Task<> CloudExportDetails::renderThumbnail(QPointer<CloudExportDetails> self, std::string slideId, Json slide) {
  // The call was queued, so the sheet may have closed before it ran.
  if (!self || self->closed_) co_return;
  std::shared_ptr<DashboardExportLedger> ledger = self->ledger_;
  Thumbnail made;
  made.done = true;
  try {
    auto rendering = ledger->renderPhoto(*self->detailed_, std::move(slide));
    const QByteArray png = co_await std::move(rendering);
    const QImage image = QImage::fromData(png, "PNG");
    // Caught just below, so unreadable bytes end as a failed thumbnail like any other render
    // error.
    if (image.isNull()) throw std::runtime_error("not a PNG");
    // Only shrinks: an image 1080 wide becomes 320 wide with its height in proportion, and one of
    // 300 keeps its size.
    made.source = pngDataUrl(image.width() > kCloudExportThumbnailWidth
                                 ? image.scaledToWidth(kCloudExportThumbnailWidth, Qt::SmoothTransformation)
                                 : image);
  } catch (const std::exception&) {
    made.failed = true;
  }
  if (!self || self->closed_) co_return;
  self->thumbnails_[slideId] = std::move(made);
  Q_EMIT self->changed();
}

void CloudExportDetails::copyPostText() {
  // Needs the detail but not available(), so the text can still be copied when the photos are
  // gone.
  if (!detailed_ || !services_.showCopy) return;
  [[maybe_unused]] auto showing = services_.showCopy(detailed_->copy());
}

void CloudExportDetails::close() {
  if (closed_) return;
  // Cancels nothing by itself; running work finds the flag after its next wait and drops its
  // result.
  closed_ = true;
}

Task<> CloudExportDetails::saveOn(QPointer<CloudExportDetails> self) {
  // busy_ stops a second save while one runs. It is set before the first wait, so two quick
  // presses cannot both pass.
  if (!self || self->busy_ || !self->available() || !self->ledger_ || !self->ledger_->active()) co_return;
  self->busy_ = true;
  self->message_.reset();
  Q_EMIT self->changed();
  // From here the save works on its own copies, because self may vanish while the file dialog or a
  // render is awaited. The copied services hold just a plain pointer to the chooser, which is not
  // owned here.
  const CloudExportEntry entry = *self->detailed_;
  std::shared_ptr<DashboardExportLedger> ledger = self->ledger_;
  const CloudExportsServices services = self->services_;
  auto stillOpen = [&self] { return self && self->stillOpen(); };
  bool failed = false;
  std::size_t saved = 0;
  try {
    std::optional<QString> path;
    if (services.saveChooser) {
      auto choosing = services.saveChooser->chooseSaveFile(cloudExportZipName(field(entry.json, "title")),
                                                           QString::fromUtf8(text_::kZipMime));
      path = co_await std::move(choosing);
    }
    // Without a chooser, or after a cancelled dialog, path is empty: saved stays 0 and the sheet
    // returns to idle with no message.
    if (path && stillOpen()) {
      std::vector<ExportImage> images;
      bool stopped = false;
      // A few photos render at once, on workers; they are packed in order.
      const std::vector<Json> slides = entry.slides();
      const std::size_t ahead = defaultExportReadAhead();
      std::deque<Task<QByteArray>> rendering;
      std::size_t next = 0;
      std::exception_ptr renderFailure;
      try {
        // Keeps up to ahead renders open and waits for the oldest, so results arrive in slide
        // order. With five slides and a window of three, 1 to 3 start, and 4 starts once 1 is
        // done. The window must be at least 1, or front() would be taken from an empty queue.
        while (images.size() < slides.size()) {
          if (!stillOpen()) {
            stopped = true;
            break;
          }
          while (next < slides.size() && rendering.size() < ahead) rendering.push_back(ledger->renderPhoto(entry, slides[next++]));
          Task<QByteArray> first = std::move(rendering.front());
          rendering.pop_front();
          QByteArray png = co_await std::move(first);
          const int position = int(images.size()) + 1;
          // Two digits with a leading zero keep names in order when sorted: "01.png", "12.png".
          // The hundredth photo becomes "100.png".
          images.push_back(ExportImage{QStringLiteral("%1.png").arg(position, 2, 10, QLatin1Char('0')).toStdString(),
                                       std::move(png)});
        }
      } catch (...) {
        // Held for later, because C++ does not allow co_await inside a catch handler and the
        // remaining renders must be awaited first.
        renderFailure = std::current_exception();
      }
      // Nothing started ahead is left running once the save is over.
      while (!rendering.empty()) {
        Task<QByteArray> rest = std::move(rendering.front());
        rendering.pop_front();
        // Errors of these leftovers are dropped; the failure that ended the loop, if there was
        // one, is already kept.
        try {
          co_await std::move(rest);
        } catch (...) {
        }
      }
      if (renderFailure) std::rethrow_exception(renderFailure);
      if (!stopped && stillOpen()) {
        // Taken before the images are moved into the packing.
        const std::size_t count = images.size();
        auto packing = services.pack ? services.pack(std::move(images)) : encodeExportImages(std::move(images));
        const QByteArray archive = co_await std::move(packing);
        // Checked once more after packing, so closing the sheet in the meantime leaves no file
        // behind.
        if (stillOpen()) {
          if (services.writeFile) {
            services.writeFile(*path, archive);
          } else {
            writeSavedFile(*path, archive);
          }
          // Set after the write, so a writer that throws leads to the failure message and not to a
          // saved count.
          saved = count;
        }
      }
    }
  } catch (const std::exception&) {
    failed = true;
  }
  // Tests closed_ and not stillOpen(): if the ledger went inactive under an open sheet, busy_ must
  // still be cleared or the save button would stay blocked.
  if (!self || self->closed_) co_return;
  if (failed) {
    self->message_ = QString::fromUtf8(text_::kSaveFailed);
  } else if (saved > 0) {
    self->message_ = QStringLiteral("Saved %1.").arg(countOf(saved, QStringLiteral("photo")));
  }
  self->busy_ = false;
  Q_EMIT self->changed();
}

// --- the list --------------------------------------------------------------------------------

CloudExportsPanel::CloudExportsPanel(CloudExportsServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

CloudExportsPanel::~CloudExportsPanel() {
  // The ledger is shared and can outlive the panel, so the listener is taken off. The sheet is a
  // child object that Qt deletes with the panel; closing it first stops its running work from
  // reporting.
  if (ledger_) ledger_->unlisten(listener_);
  if (details_) details_->close();
}

void CloudExportsPanel::setLedger(std::shared_ptr<DashboardExportLedger> ledger) {
  if (ledger == ledger_) return;
  // listener_ is a number given out by the old ledger, so it is returned before ledger_ changes.
  // The open sheet belongs to the old ledger as well and closes with it.
  if (ledger_) ledger_->unlisten(listener_);
  closeDetails();
  ledger_ = std::move(ledger);
  if (ledger_) {
    QPointer<CloudExportsPanel> self(this);
    listener_ = ledger_->listen([self] {
      if (self) Q_EMIT self->changed();
    });
    // A ledger set before the panel appears waits for appear(), so whichever of the two comes
    // second starts it.
    if (appeared_) [[maybe_unused]] auto starting = ledger_->start();
  }
  Q_EMIT changed();
}

QString CloudExportsPanel::error() const {
  const auto failure = ledger_ ? ledger_->error() : std::nullopt;
  return failure ? qtext(*failure) : QString();
}

QString CloudExportsPanel::emptyLine() const {
  // A missing ledger shows the same line as an empty one.
  return ledger_ && !ledger_->exports().empty() ? QString() : QString::fromUtf8(text_::kEmpty);
}

QVariantList CloudExportsPanel::rows() const {
  QVariantList out;
  if (!ledger_) return out;
  for (const auto& entry : ledger_->exports()) {
    const QString id = qtext(entry->id());
    out.push_back(QVariantMap{{QStringLiteral("key"), QStringLiteral("cloud-export-") + id},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("title"), titleOf(entry->json)},
                              {QStringLiteral("subtitle"), cloudExportSubtitle(*entry)}});
  }
  return out;
}

bool CloudExportsPanel::loadMoreShown() const {
  if (!ledger_) return false;
  const auto total = ledger_->serverTotal();
  // An unknown total hides the button. With a total of 50 it shows at 20 loaded and goes away at
  // 50.
  return total && *total > ledger_->serverLoaded();
}

void CloudExportsPanel::appear() {
  if (appeared_) return;
  appeared_ = true;
  if (ledger_) [[maybe_unused]] auto starting = ledger_->start();
}

void CloudExportsPanel::refresh() {
  if (!ledger_) return;
  // Neither task is awaited, so this order is only that of starting: the refresh does not wait for
  // the outbox.
  [[maybe_unused]] auto flushing = ledger_->retryOutbox();
  [[maybe_unused]] auto refreshing = ledger_->refresh(false);
}

void CloudExportsPanel::loadMore() {
  if (ledger_) [[maybe_unused]] auto refreshing = ledger_->refresh(true);
}

void CloudExportsPanel::open(const QString& id) {
  if (!ledger_) return;
  for (const auto& entry : ledger_->exports()) {
    // An id no longer in the list changes nothing and leaves an open sheet in place. On a match
    // the old sheet closes first, so the view sees details turn null before it gets the new sheet.
    if (qtext(entry->id()) != id) continue;
    closeDetails();
    details_ = new CloudExportDetails(ledger_, *entry, services_, this);
    Q_EMIT detailsChanged();
    return;
  }
}

void CloudExportsPanel::closeDetails() {
  if (!details_) return;
  CloudExportDetails* closing = details_;
  // Cleared before the signal, so a view that reads details while handling it gets null and not
  // the closing sheet.
  details_ = nullptr;
  closing->close();
  // Work still running holds a guarded pointer; the object goes once the event loop is back.
  closing->deleteLater();
  Q_EMIT detailsChanged();
}

}  // namespace korvel
