#include "views/ui/korvel_photo_provider.h"

#include "api/korvel_api.h"

#include "views/ui/image_response.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QQuickTextureFactory>

#include <exception>
#include <mutex>

namespace korvel {

namespace {

using PhotoResponse = DeliveredImageResponse;

Task<> loadInto(KorvelPhotoImage photo, QSize requested, PhotoDecoder decode,
                std::shared_ptr<PhotoResponse::State> state) {
  QImage image;
  QString error;
  try {
    auto loading = photo.load(requested, std::move(decode));
    image = co_await std::move(loading);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("The photo could not be loaded.");
  }
  if (error.isEmpty() && image.isNull()) error = QStringLiteral("The photo could not be loaded.");
  PhotoResponse::deliver(state, std::move(image), std::move(error));
}

}  // namespace

QUrl korvelPhotoUrl(const std::string& cacheScope, int attempt, const std::string& path) {
  const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(path));
  QUrl url;
  url.setScheme(QStringLiteral("image"));
  url.setHost(QString::fromLatin1(kPhotoProviderId));
  url.setPath(QStringLiteral("/%1/%2/%3")
                  .arg(QString::fromStdString(cacheScope))
                  .arg(attempt)
                  .arg(QString::fromLatin1(encoded)),
              QUrl::TolerantMode);
  return url;
}

QUrl korvelPhotoUrl(const KorvelPhotoImage& photo) {
  return korvelPhotoUrl(photo.cacheScope(), photo.attempt(), photo.path());
}

std::optional<KorvelPhotoAddress> parseKorvelPhotoId(const QString& id) {
  const qsizetype first = id.indexOf(QLatin1Char('/'));
  if (first <= 0) return std::nullopt;
  const qsizetype second = id.indexOf(QLatin1Char('/'), first + 1);
  if (second < 0) return std::nullopt;
  bool ok = false;
  const int attempt = id.mid(first + 1, second - first - 1).toInt(&ok);
  if (!ok || attempt < 0) return std::nullopt;
  const QString path = QUrl::fromPercentEncoding(id.mid(second + 1).toUtf8());
  if (path.isEmpty()) return std::nullopt;
  return KorvelPhotoAddress{id.left(first).toStdString(), attempt, path.toStdString()};
}

// ---- Connections ----

void KorvelPhotoConnections::add(const std::shared_ptr<KorvelApi>& api) {
  if (!api) return;
  std::erase_if(apis_, [&](const std::weak_ptr<KorvelApi>& held) {
    auto live = held.lock();
    return !live || live == api;
  });
  apis_.push_back(api);
}

void KorvelPhotoConnections::remove(const std::shared_ptr<KorvelApi>& api) {
  std::erase_if(apis_, [&](const std::weak_ptr<KorvelApi>& held) {
    auto live = held.lock();
    return !live || live == api;
  });
}

std::shared_ptr<KorvelApi> KorvelPhotoConnections::find(const std::string& cacheScope) {
  for (const auto& held : apis_) {
    if (auto api = held.lock(); api && api->imageCacheScope() == cacheScope) return api;
  }
  return nullptr;
}

// ---- Provider ----

struct KorvelPhotoProvider::Shared {
  KorvelPhotoConnections connections;
  PhotoDecoder decode;
};

KorvelPhotoProvider::KorvelPhotoProvider() : shared_(std::make_shared<Shared>()), uiThread_(new QObject()) {}

// Qt may drop its last reference to a provider on the reader thread.
KorvelPhotoProvider::~KorvelPhotoProvider() { uiThread_->deleteLater(); }

KorvelPhotoConnections& KorvelPhotoProvider::connections() { return shared_->connections; }

void KorvelPhotoProvider::setDecoder(PhotoDecoder decode) { shared_->decode = std::move(decode); }

QQuickImageResponse* KorvelPhotoProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new PhotoResponse();
  auto state = response->state();
  auto shared = shared_;
  auto start = [shared, state, id, requestedSize] {
    const auto address = parseKorvelPhotoId(id);
    if (!address) {
      PhotoResponse::deliver(state, QImage(), QString::fromUtf8(kPhotoAddressInvalid));
      return;
    }
    auto api = shared->connections.find(address->cacheScope);
    // Without an API for the scope the photo still loads as itself and fails its first checkpoint.
    KorvelPhotoImage photo(std::move(api), address->path, address->attempt, address->cacheScope);
    loadInto(std::move(photo), requestedSize, shared->decode, state);
  };
  QMetaObject::invokeMethod(uiThread_, std::move(start), Qt::QueuedConnection);
  return response;
}

KorvelPhotoProvider* KorvelPhotoProvider::of(QQmlEngine* engine) {
  if (!engine) return nullptr;
  return dynamic_cast<KorvelPhotoProvider*>(engine->imageProvider(QString::fromLatin1(kPhotoProviderId)));
}

// ---- QML owner ----

KorvelPhotoSource::KorvelPhotoSource(QObject* parent) : QObject(parent) {}

KorvelPhotoSource::~KorvelPhotoSource() {
  if (owned_) owned_->release();
}

void KorvelPhotoSource::setScope(const QString& scope) {
  if (scope == scope_) return;
  scope_ = scope;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelPhotoSource::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelPhotoSource::setAttempt(int attempt) {
  if (attempt == attempt_) return;
  attempt_ = attempt;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelPhotoSource::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  Q_EMIT inputChanged();
  rebuild();
}

void KorvelPhotoSource::componentComplete() {
  complete_ = true;
  rebuild();
}

void KorvelPhotoSource::rebuild() {
  if (!complete_) return;
  std::optional<KorvelPhotoImage> next;
  QUrl passed;
  if (!address_.isEmpty()) {
    const QUrl url(address_);
    std::optional<KorvelPhotoAddress> parts;
    if (url.scheme() == QLatin1String("image") && url.host() == QLatin1String(kPhotoProviderId)) {
      parts = parseKorvelPhotoId(url.path(QUrl::FullyEncoded).mid(1));
    }
    if (parts) {
      next.emplace(nullptr, parts->path, parts->attempt, parts->cacheScope);
    } else {
      passed = url;
    }
  } else if (!path_.isEmpty() && !scope_.isEmpty()) {
    next.emplace(nullptr, path_.toStdString(), std::max(attempt_, 0), scope_.toStdString());
  }
  if (next && owned_ && *next == *owned_) return;
  // The new photo is owned before the old one is let go, so a photo kept across a change of
  // input never drops to no owners.
  if (next) next->retain();
  if (owned_) owned_->release();
  owned_ = std::move(next);
  const QUrl url = owned_ ? korvelPhotoUrl(*owned_) : passed;
  if (url != source_) {
    source_ = url;
    Q_EMIT sourceChanged();
  }
}

}  // namespace korvel
