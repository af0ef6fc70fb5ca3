/*
 * Fetches one picture over HTTP, following redirects in its own loop so that every hop passes the
 * address check before a request goes out. Each hop has its own Fetch, which the transfer's events
 * and a stall timer share and which completes when either ends it. Only a whole 200 response that
 * also passes validCreatorAvatar becomes a result.
 */
#include "library/creator_avatar_download.h"

#include "base/clock.h"
#include "base/completer.h"
#include "base/text_units.h"
#include "library/creator_profile.h"

#include <QHostAddress>
#include <QUrl>

#include <chrono>
#include <memory>

namespace korvel {

const std::vector<std::string> kCreatorAvatarDomains = {
    "tiktokcdn.com", "tiktokcdn-us.com", "tiktokcdn-eu.com", "tiktokv.com", "tiktokv.us",
    "tiktokv.eu",    "ibytedtos.com",    "byteimg.com",      "muscdn.com",
};

namespace {

// The time allowed between signs of progress, not for the whole download: the head and each
// progress event start it again.
constexpr auto kStallLimit = std::chrono::seconds(8);
constexpr int kMaxRequests = 4;  // the first and up to three redirects

struct Fetch {
  Completer<void> done;
  std::unique_ptr<Timer> timer;
  std::shared_ptr<HttpTransfer> transfer;
  std::optional<HttpHead> head;
  bool complete = false;  // the body arrived whole within the limit

  void stop() {
    if (timer) timer->stop();
    if (transfer) transfer->abort();
    done.complete();
  }
  // The timer holds only a weak reference, because the Fetch owns the timer and a strong one would
  // form a cycle.
  void rearm(const std::shared_ptr<Fetch>& self) {
    std::weak_ptr<Fetch> weak = self;
    timer->start(kStallLimit, false, [weak] {
      if (auto fetch = weak.lock()) fetch->stop();
    });
  }
};

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

bool creatorAvatarAddressAllowed(const std::string& url, const std::vector<std::string>& allowedDomains) {
  const QUrl parsed(qtext(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != "https" || !parsed.userInfo().isEmpty()) return false;
  const QString host = parsed.host().toLower();
  if (host.isEmpty() || !QHostAddress(host).isNull() || host.startsWith('[')) return false;
  for (const auto& domain : allowedDomains) {
    const QString d = qtext(domain).toLower();
    // The added dot keeps the match on a label boundary: img.muscdn.com matches muscdn.com,
    // notmuscdn.com does not.
    if (host == d || host.endsWith("." + d)) return true;
  }
  return false;
}

Task<std::optional<std::string>> downloadCreatorAvatar(std::string url, CreatorAvatarDownloadOptions options) {
  options.client.fingerprint.reset();
  const std::shared_ptr<HttpClient> client = HttpClient::create(options.client);
  std::optional<std::string> result;
  std::string current = std::move(url);
  for (int request = 0; request < kMaxRequests; ++request) {
    if (!creatorAvatarAddressAllowed(current, options.allowedDomains)) break;
    auto fetch = std::make_shared<Fetch>();
    fetch->timer = appClock().createTimer();
    std::weak_ptr<Fetch> weak = fetch;
    HttpTransferEvents events;
    events.head = [weak](const HttpHead& head) {
      auto f = weak.lock();
      if (!f) return;
      // The head is stored before the status check, since stop also ends redirects here and the
      // loop below still needs their status and Location.
      f->head = head;
      const auto declared = head.contentLength();
      if (head.statusCode != 200 || (declared && *declared > std::int64_t(kCreatorAvatarMaxBytes))) {
        f->stop();
        return;
      }
      f->rearm(f);
    };
    events.progress = [weak](std::int64_t) {
      if (auto f = weak.lock()) f->rearm(f);
    };
    events.overflow = [weak] {
      if (auto f = weak.lock()) f->stop();
    };
    events.end = [weak](std::exception_ptr error) {
      auto f = weak.lock();
      if (!f) return;
      f->complete = !error && f->head && f->head->statusCode == 200;
      if (f->timer) f->timer->stop();
      f->done.complete();
    };
    // Armed before the request starts, so a server that never sends a head is also given up on.
    fetch->rearm(fetch);
    fetch->transfer = client->start(HttpRequest{"GET", current, {}, std::nullopt},
                                    std::int64_t(kCreatorAvatarMaxBytes), std::move(events));
    co_await fetch->done.wait();
    // No head means the stall limit or a transport failure ended the request.
    if (!fetch->head) break;
    if (isRedirect(fetch->head->statusCode)) {
      const auto location = fetch->head->header("location");
      if (!location) break;
      // Location may be relative: "/b.jpg" keeps the current scheme and host. The next pass checks
      // the resolved address.
      current = utf8(QUrl(qtext(current)).resolved(QUrl(qtext(*location))).toString(QUrl::FullyEncoded));
      continue;
    }
    if (fetch->complete) {
      const QByteArray body = fetch->transfer->takeBody();
      if (body.size() <= qsizetype(kCreatorAvatarMaxBytes)) {
        std::string text = body.toBase64().toStdString();
        if (validCreatorAvatar(text)) result = std::move(text);
      }
    }
    break;
  }
  client->close();
  co_return result;
}

}  // namespace korvel
