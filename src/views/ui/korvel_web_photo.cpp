/*
 * Queues each photo request to the thread that made the provider, where a coroutine loads the
 * photo and hands an image or an error text to the response through their shared state. The
 * address source is the other half: it encodes an accepted address into the URL whose id the
 * provider decodes.
 */
#include "views/ui/korvel_web_photo.h"

#include "base/http_client.h"
#include "views/web_photo.h"

#include "views/ui/image_response.h"

#include <QMetaObject>
#include <QQuickTextureFactory>

#include <mutex>

namespace korvel {

namespace {

using WebPhotoResponse = DeliveredImageResponse;

Task<> loadInto(QString address, int width, std::shared_ptr<HttpClient> client,
                std::shared_ptr<WebPhotoResponse::State> state) {
  QImage image;
  QString error;
  try {
    auto loading = loadWebPhoto(address, width, std::move(client));
    image = co_await std::move(loading);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = QStringLiteral("The web photo could not be loaded.");
  }
  // Both outcomes end here, so a failed load still answers the response.
  WebPhotoResponse::deliver(state, std::move(image), std::move(error));
}

}  // namespace

struct KorvelWebPhotoProvider::Shared {
  std::shared_ptr<HttpClient> client;
};

KorvelWebPhotoProvider::KorvelWebPhotoProvider() : shared_(std::make_shared<Shared>()), uiThread_(new QObject()) {}

// A client given to this provider goes with it, ending its loads; the process's stays.
KorvelWebPhotoProvider::~KorvelWebPhotoProvider() {
  if (auto client = shared_->client) {
    // Posted ahead of deleteLater, since queued calls to a deleted receiver are dropped.
    QMetaObject::invokeMethod(uiThread_, [client] { client->close(); }, Qt::QueuedConnection);
  }
  uiThread_->deleteLater();
}

void KorvelWebPhotoProvider::setClient(std::shared_ptr<HttpClient> client) { shared_->client = std::move(client); }

QQuickImageResponse* KorvelWebPhotoProvider::requestImageResponse(const QString& id, const QSize& requestedSize) {
  auto* response = new WebPhotoResponse();
  auto state = response->state();
  auto shared = shared_;
  const QString address = QUrl::fromPercentEncoding(id.toUtf8());
  // A missing width asks for 1080 and a larger one is held to it: 400 stays 400, 4000 becomes
  // 1080.
  const int width = requestedSize.width() > 0 ? std::min(requestedSize.width(), 1080) : 1080;
  // The client is read when this runs, so one set in the meantime is used.
  auto start = [shared, state, address, width] {
    loadInto(address, width, shared->client ? shared->client : webPhotoClient(), state);
  };
  QMetaObject::invokeMethod(uiThread_, std::move(start), Qt::QueuedConnection);
  return response;
}

void KorvelWebPhotoSource::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  QUrl next;
  if (webPhotoAddress(address)) {
    next.setScheme(QStringLiteral("image"));
    next.setHost(QString::fromLatin1(kWebPhotoProviderId));
    // Encoding keeps the address's separators inside one path segment: a/b?c goes in as a%2Fb%3Fc.
    next.setPath(QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(address)), QUrl::TolerantMode);
  }
  source_ = next;
  Q_EMIT changed();
}

}  // namespace korvel
