/*
 * Loads a picture from the web in two waits: first for the transfer to end, then for a worker to
 * decode the body. The transfer's callbacks write what happened into a shared BodyFetch, and the
 * coroutine reads it after it is woken. Each failure leaves loadWebPhoto as an exception, so a
 * returned image is not null.
 */
#include "views/web_photo.h"

#include "base/completer.h"
#include "runtime/short_lived_worker.h"

#include <QBuffer>
#include <QImageReader>

#include <stdexcept>

namespace korvel {

namespace {

struct BodyFetch {
  Completer<void> done;
  std::shared_ptr<HttpTransfer> transfer;
  std::optional<HttpHead> head;
  std::exception_ptr error;
  bool overflow = false;
};

}  // namespace

std::optional<QUrl> webPhotoAddress(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // Strict parsing refuses a malformed address instead of repairing it. QUrl lowers the scheme's
  // case, so "HTTPS" passes as well.
  if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
    return std::nullopt;
  return url;
}

QImage decodeWebPhoto(const QByteArray& bytes, int width) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kWebPhotoAllocationLimitMb);
  const QSize size = reader.size();
  // The check below counts four bytes a pixel in doubles, so large sides cannot overflow an int.
  // At 256 MB, 8192 x 8192 just fits and 8193 x 8192 does not.
  if (!size.isValid() || size.isEmpty()) return {};
  // The declared size must fit the limit before anything is decoded, whether or not the format
  // can decode straight to a smaller size.
  if (double(size.width()) * double(size.height()) * 4.0 > double(kWebPhotoAllocationLimitMb) * 1024.0 * 1024.0)
    return {};
  if (width > 0 && size.width() > width) {
    // Keeps the proportions: 4000 x 3000 at width 800 becomes 800 x 600. The lower bound of 1
    // matters for flat images, as 5000 x 2 at width 100 rounds to a height of 0.
    const int height = std::max(1, int(std::lround(double(size.height()) * width / size.width())));
    reader.setScaledSize(QSize(width, height));
  }
  return reader.read();
}

Task<QImage> loadWebPhoto(QString address, int width, std::shared_ptr<HttpClient> client) {
  const auto url = webPhotoAddress(address);
  if (!url) throw std::invalid_argument("Web photos load only from https addresses.");
  auto fetch = std::make_shared<BodyFetch>();
  // The fetch owns the transfer, so callbacks holding the fetch strongly could form a cycle. With
  // a weak reference, a callback that comes after the coroutine is gone does nothing.
  std::weak_ptr<BodyFetch> weak = fetch;
  HttpTransferEvents events;
  events.head = [weak](const HttpHead& head) {
    if (auto f = weak.lock()) f->head = head;
  };
  events.overflow = [weak] {
    if (auto f = weak.lock()) {
      f->overflow = true;
      // The transfer is null until start has returned and been assigned.
      if (f->transfer) f->transfer->abort();
      f->done.complete();
    }
  };
  events.end = [weak](std::exception_ptr error) {
    if (auto f = weak.lock()) {
      f->error = error;
      f->done.complete();
    }
  };
  // No headers at all: a web photo never carries the back end's Authorization.
  fetch->transfer = client->start(HttpRequest{"GET", url->toString(QUrl::FullyEncoded).toStdString(), {}, std::nullopt},
                                  kWebPhotoMaxBytes, std::move(events));
  auto waiting = fetch->done.wait();
  co_await std::move(waiting);
  // Tested before the error, so an error reported as well does not hide that the size was the
  // cause.
  if (fetch->overflow) throw std::length_error("The web photo is too large.");
  if (fetch->error) std::rethrow_exception(fetch->error);
  if (!fetch->head || fetch->head->statusCode != 200) throw std::runtime_error("The web photo could not be loaded.");
  const auto declared = fetch->head->contentLength();
  // A body of exactly the limit passes; a larger declared length is refused before the body is
  // taken.
  if (declared && *declared > kWebPhotoMaxBytes) throw std::length_error("The web photo is too large.");
  QByteArray bytes = fetch->transfer->takeBody();
  auto decoding = runInShortLivedWorker<QImage>(QStringLiteral("web-photo"),
                                                [bytes = std::move(bytes), width] { return decodeWebPhoto(bytes, width); });
  QImage image = co_await std::move(decoding);
  if (image.isNull()) throw std::runtime_error("The web photo could not be decoded.");
  co_return image;
}

std::shared_ptr<HttpClient> webPhotoClient() {
  // Made on the first call and kept for the life of the process, so callers share one client.
  static std::shared_ptr<HttpClient> client = HttpClient::create();
  return client;
}

}  // namespace korvel
