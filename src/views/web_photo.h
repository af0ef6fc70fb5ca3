#pragma once
// Photos from the web (listing pictures): only an absolute https address is fetched, without
// any credentials, its body kept to 20,000,000 bytes, and decoded on a short-lived worker at the
// width it is shown, under the image reader's allocation limit.

#include "base/http_client.h"
#include "base/task.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace korvel {

inline constexpr std::int64_t kWebPhotoMaxBytes = 20'000'000;
inline constexpr int kWebPhotoAllocationLimitMb = 256;

// The parsed address when it is absolute https with a host; none for anything else.
std::optional<QUrl> webPhotoAddress(const QString& text);

// Decodes at most `width` wide (never enlarged); a null image for bytes that are no image or
// whose image would pass the allocation limit.
QImage decodeWebPhoto(const QByteArray& bytes, int width);

// Fetches and decodes; fails for an address that is not https (before any request), a status
// other than 200, an oversize body, or bytes that do not decode.
Task<QImage> loadWebPhoto(QString address, int width, std::shared_ptr<HttpClient> client);

// The process's client for web photos: the platform's trusted roots, no pin.
std::shared_ptr<HttpClient> webPhotoClient();

}  // namespace korvel
