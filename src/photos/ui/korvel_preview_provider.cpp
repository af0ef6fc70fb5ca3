/*
 * Answers Qt Quick's requests for rendered slide previews, but just for slides that a QML object
 * is showing. KorvelSlidePreview turns its properties into an image URL and registers its slide
 * under that URL's id in shownSlides(). An Image loading the URL reaches KorvelPreviewProvider on
 * Qt's reader thread, which queues the work to the UI thread; there answer() looks the id up,
 * takes bytes from the thumbnail cache or has them rendered, and delivers the decoded picture. The
 * table has no lock, so it must be touched on the UI thread alone.
 */
#include "photos/ui/korvel_preview_provider.h"

#include "api/korvel_api.h"
#include "device_backend/mobile_korvel.h"
#include "photos/korvel_thumbnail_cache.h"
#include "views/korvel_photo_image.h"
#include "views/ui/image_response.h"
#include "views/ui/korvel_photo_provider.h"

#include <QMetaObject>
#include <QPointer>
#include <QQmlEngine>

#include <map>

namespace korvel {

namespace {

struct Shown {
  Json slide;
  // Counts the KorvelSlidePreview objects whose owned_ is this id; the one that brings it to zero
  // erases the entry.
  int owners = 0;
};

// The slides that owners show, by image id. UI thread only.
std::map<QString, Shown>& shownSlides() {
  // Allocated once and never deleted, so an owner destroyed late in process exit can still reach
  // the table.
  static auto* shown = new std::map<QString, Shown>;
  return *shown;
}

QString idOf(const QUrl& url) {
  // The id Qt hands the provider: the URL after "image://korvelpreview/".
  return url.toString(QUrl::FullyEncoded).mid(QStringLiteral("image://%1/").arg(kPreviewProviderId).size());
}

// A coroutine that outlives the queued call that starts it, so it takes its arguments by value.
Task<> answer(QString given, KorvelPreviewProvider::FindApi find, std::shared_ptr<DeliveredImageResponse::State> state) {
  QString error = QString::fromUtf8(kPreviewUnavailable);
  QImage image;
  try {
    const auto address = parseKorvelPreviewId(given);
    // Qt may hand the id back more or less decoded; the table holds the encoded form.
    const QString id = address ? idOf(korvelPreviewUrl(*address)) : given;
    auto shown = shownSlides().find(id);
    std::shared_ptr<KorvelApi> api = address && find ? find(address->cacheScope) : nullptr;
    // Checked before the API, so a slide without an owner reports "not shown" even when its scope
    // has no API either. A missing API alone leaves the "unavailable" text.
    if (!address || shown == shownSlides().end() || shown->second.owners < 1) {
      error = QString::fromUtf8(kPreviewNotShown);
    } else if (api) {
      KorvelThumbnailCache& cache = KorvelThumbnailCache::instance();
      // Copied into the coroutine, because an owner may erase the table entry while this waits.
      // Nothing may use the iterator after the first co_await.
      const Json slide = shown->second.slide;
      KorvelThumbnailCache::Bytes bytes =
          cache.getInMemory(address->projectId, address->slideId, address->signature, *api, address->grid, address->width);
      if (!bytes) {
        KorvelThumbnailCache::RenderOptions options;
        options.grid = address->grid;
        options.signature = address->signature;
        options.targetWidth = address->width;
        // Looks the id up afresh at each call, so the retrieval stops being wanted once the last
        // owner has gone.
        std::function<bool()> wanted = [id] { return korvelPreviewOwners(id) > 0; };
        auto retrieval = cache.getOrRender(api, address->projectId, slide, std::move(wanted), std::move(options));
        bytes = co_await std::move(retrieval);
      }
      if (bytes) {
        auto decoding = decodeFirstFrameInWorker(*bytes, QSize());
        image = co_await std::move(decoding);
      }
    }
  } catch (...) {
    image = QImage();
  }
  // Failures and exceptions end here too, with a null image, so the waiting response gets an
  // answer on those paths as well.
  DeliveredImageResponse::deliver(state, image, image.isNull() ? error : QString());
}

Task<> prepareCompleted(std::shared_ptr<KorvelApi> api, std::function<bool()> valid, bool cover, std::string projectId,
                        Json slide) {
  auto preparing = KorvelThumbnailCache::instance().prepareCompletedSlide(std::move(api), std::move(valid), cover,
                                                                           std::move(projectId), std::move(slide));
  co_await std::move(preparing);
}

}  // namespace

void installSlidePreviews(QQmlEngine* engine) {
  if (!engine) return;
  // The provider's callback may run after the engine is gone; the QPointer is null by then and the
  // lookup finds no API.
  QPointer<QQmlEngine> owner(engine);
  KorvelPreviewProvider::FindApi find = [owner](const std::string& scope) -> std::shared_ptr<KorvelApi> {
    KorvelPhotoProvider* photos = owner ? KorvelPhotoProvider::of(owner) : nullptr;
    return photos ? photos->connections().find(scope) : nullptr;
  };
  engine->addImageProvider(QString::fromLatin1(kPreviewProviderId), new KorvelPreviewProvider(std::move(find)));
  MobileKorvel::setCompletedSlidePreview(prepareCompleted);
}

QUrl korvelPreviewUrl(const KorvelPreviewAddress& a) {
  auto encoded = [](const std::string& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(text)));
  };
  QUrl url;
  url.setScheme(QStringLiteral("image"));
  url.setHost(QString::fromLatin1(kPreviewProviderId));
  url.setPath(QStringLiteral("/%1/%2/%3/%4/%5/%6")
                  .arg(encoded(a.cacheScope), a.grid ? QStringLiteral("g") : QStringLiteral("f"))
                  .arg(a.width)
                  .arg(encoded(a.signature), encoded(a.projectId), encoded(a.slideId)),
              QUrl::TolerantMode);
  return url;
}

std::optional<KorvelPreviewAddress> parseKorvelPreviewId(const QString& id) {
  const QStringList parts = id.split(QLatin1Char('/'));
  // Empty parts count: "s/g/360/ab//7" has six and parses with an empty project id, while an empty
  // scope or slide id is refused below.
  if (parts.size() != 6) return std::nullopt;
  auto decoded = [](const QString& part) { return QUrl::fromPercentEncoding(part.toUtf8()).toStdString(); };
  KorvelPreviewAddress address;
  address.cacheScope = decoded(parts[0]);
  if (parts[1] != QStringLiteral("g") && parts[1] != QStringLiteral("f")) return std::nullopt;
  address.grid = parts[1] == QStringLiteral("g");
  bool ok = false;
  address.width = parts[2].toInt(&ok);
  if (!ok || address.width < 1) return std::nullopt;
  address.signature = decoded(parts[3]);
  address.projectId = decoded(parts[4]);
  address.slideId = decoded(parts[5]);
  if (address.cacheScope.empty() || address.slideId.empty()) return std::nullopt;
  return address;
}

int korvelPreviewOwners(const QString& id) {
  // Uses find, not operator[], so asking about an unknown id adds no entry.
  auto it = shownSlides().find(id);
  return it == shownSlides().end() ? 0 : it->second.owners;
}

// Construct this on the UI thread: uiThread_ belongs to the thread that creates it, and queued
// requests run there.
KorvelPreviewProvider::KorvelPreviewProvider(FindApi find) : find_(std::move(find)), uiThread_(new QObject()) {}

// Qt may drop its last reference to a provider on the reader thread.
KorvelPreviewProvider::~KorvelPreviewProvider() { uiThread_->deleteLater(); }

QQuickImageResponse* KorvelPreviewProvider::requestImageResponse(const QString& id, const QSize&) {
  auto* response = new DeliveredImageResponse();
  auto state = response->state();
  // The queued call holds a copy of the callback and no pointer to the provider, which may be
  // destroyed before the call has finished.
  auto find = find_;
  auto start = [id, find, state] { answer(id, find, state); };
  QMetaObject::invokeMethod(uiThread_, std::move(start), Qt::QueuedConnection);
  return response;
}

// ---- QML owner ----

KorvelSlidePreview::KorvelSlidePreview(QObject* parent) : QObject(parent) {}

KorvelSlidePreview::~KorvelSlidePreview() {
  if (owned_.isEmpty()) return;
  auto it = shownSlides().find(owned_);
  if (it != shownSlides().end() && --it->second.owners <= 0) shownSlides().erase(it);
}

void KorvelSlidePreview::setScope(const QString& value) {
  if (value == scope_) return;
  scope_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelSlidePreview::setProjectId(const QString& value) {
  if (value == projectId_) return;
  projectId_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelSlidePreview::setSlide(const QString& value) {
  if (value == slide_) return;
  slide_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelSlidePreview::setWidth(int value) {
  if (value == width_) return;
  // Kept as given; rebuild() clamps the width for the address alone, so the property reads back
  // unclamped.
  width_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelSlidePreview::setGrid(bool value) {
  if (value == grid_) return;
  grid_ = value;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelSlidePreview::componentComplete() {
  // Until now the setters only stored values, so the initial bindings register one id instead of
  // one for each half-set state.
  complete_ = true;
  rebuild();
}

void KorvelSlidePreview::rebuild() {
  if (!complete_) return;
  // Text that doesn't parse becomes a null Json, which leaves the URL empty: the old slide is
  // released and the source cleared.
  Json slide = parseJson(slide_.toStdString()).value_or(Json());
  QUrl url;
  if (slide.is_object() && !scope_.isEmpty()) {
    KorvelPreviewAddress address;
    address.cacheScope = scope_.toStdString();
    address.grid = grid_;
    // Widths of 50 and 60 both become 96, so such a change yields the same id and no new request.
    address.width = std::clamp(width_, 96, 1080);
    address.signature = KorvelThumbnailCache::slideSignature(slide);
    address.projectId = projectId_.toStdString();
    auto id = slide.find("id");
    address.slideId = id == slide.end() ? "" : KorvelThumbnailCache::textOf(*id);
    if (!address.slideId.empty()) url = korvelPreviewUrl(address);
  }
  const QString next = url.isEmpty() ? QString() : idOf(url);
  // The new slide is owned before the old one is let go.
  if (!next.isEmpty()) {
    // If the id is unchanged, a sole owner's count goes 1, 2, 1, so the entry isn't erased in
    // between. The slide is moved only now, after its signature and id were read.
    Shown& shown = shownSlides()[next];
    shown.slide = std::move(slide);
    ++shown.owners;
  }
  if (!owned_.isEmpty()) {
    auto it = shownSlides().find(owned_);
    if (it != shownSlides().end() && --it->second.owners <= 0) shownSlides().erase(it);
  }
  owned_ = next;
  // Announced last, because an Image may request the new URL at once and its id must already be in
  // the table.
  if (url != source_) {
    source_ = url;
    Q_EMIT sourceChanged();
  }
}

}  // namespace korvel
