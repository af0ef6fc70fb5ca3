/*
 * Downloads listing photos, reuses stored copies of them and turns a user's choice into the
 * project's reference entries. A download runs through referenceOn, which checks the host, looks
 * for a stored copy with cachedReferenceOn, then follows redirects with one Fetch per request and
 * ends in scaledPng. saveReferencesOn builds a download list with the identity photo first and
 * stores each result under the project's folder. referenceSelectionSources does no network work:
 * it returns entries, and those without a path still have to be downloaded by the caller. The
 * coroutines take the library as a shared_ptr, so it stays alive while they are suspended.
 */
#include "device_backend/reference_photos.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "linking/korvel_diagnostics.h"

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

namespace korvel {

namespace {

constexpr auto kReplyLimit = std::chrono::seconds(30);
// A PNG header puts the width at bytes 16 to 19 and the height at 20 to 23, so 24 bytes are the
// least that usableStoredCopy can read both sides from.
constexpr std::int64_t kMinStoredBytes = 24;

// Keeps the first occurrence of each text in list order and drops entries that are not text: ["a",
// "b", "a", 3] gives a, b. The order matters because callers take the first suitable photo as the
// identity.
std::vector<std::string> uniqueTexts(const Json& list) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& item : arr(list))
    if (item.is_string() && seen.insert(item.get<std::string>()).second) out.push_back(item.get<std::string>());
  return out;
}

// `image` texts of the product's options other than `optionId`.
std::set<std::string> otherOptionPhotos(const Json& product, const Json& optionId) {
  std::set<std::string> photos;
  for (const auto& variant : arr(field(product, "variants"))) {
    // Only the option itself is skipped. A photo it shares with another option is therefore still
    // in the set.
    if (korvelJsonValuesEqual(field(variant, "id"), optionId)) continue;
    const Json& image = field(variant, "image");
    if (image.is_string()) photos.insert(image.get<std::string>());
  }
  return photos;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// One GET of a download: the head within 30 s, then each body chunk within 30 s of the last.
struct Fetch {
  Completer<void> headArrived;
  Completer<void> ended;
  std::unique_ptr<Timer> timer;
  std::shared_ptr<HttpTransfer> transfer;
  std::optional<HttpHead> head;
  std::exception_ptr error;
  bool overflow = false;
  bool timedOut = false;

  // Completes both completers, whatever ended the fetch, so a waiter on headArrived also wakes
  // when no head came. Waiters must look at head, error, overflow and timedOut to learn what
  // happened. It can run after the head event or an earlier finish has already completed them.
  void finish() {
    if (timer) timer->stop();
    headArrived.complete();
    ended.complete();
  }
  void stop() {
    if (transfer) transfer->abort();
    finish();
  }
  // Restarts the 30 s wait. The callback holds a weak pointer because the fetch owns the timer; a
  // shared one would form a cycle and keep the fetch alive.
  void rearm(const std::shared_ptr<Fetch>& self) {
    std::weak_ptr<Fetch> weak = self;
    timer->start(kReplyLimit, false, [weak] {
      if (auto f = weak.lock()) {
        // Set before stop() wakes the waiters, so they find the reason already in place.
        f->timedOut = true;
        f->stop();
      }
    });
  }
};

// The timer is armed before the request starts, which covers a server that never answers. The
// events hold weak pointers for the same reason as the timer, so events that arrive after the
// caller has dropped the fetch do nothing.
std::shared_ptr<Fetch> startFetch(const std::shared_ptr<HttpClient>& client, const std::string& url) {
  auto fetch = std::make_shared<Fetch>();
  fetch->timer = appClock().createTimer();
  std::weak_ptr<Fetch> weak = fetch;
  HttpTransferEvents events;
  events.head = [weak](const HttpHead& head) {
    auto f = weak.lock();
    if (!f) return;
    // The head is stored before headArrived completes, because referenceOn reads it as soon as it
    // wakes.
    f->head = head;
    f->rearm(f);
    f->headArrived.complete();
  };
  events.progress = [weak](std::int64_t) {
    // Each progress event restarts the wait, so the limit applies to a pause and not to the whole
    // download; a slow but steady transfer may take far longer than 30 s.
    if (auto f = weak.lock()) f->rearm(f);
  };
  events.overflow = [weak] {
    if (auto f = weak.lock()) {
      f->overflow = true;
      f->finish();
    }
  };
  events.end = [weak](std::exception_ptr error) {
    auto f = weak.lock();
    if (!f) return;
    f->error = error;
    f->finish();
  };
  fetch->rearm(fetch);
  fetch->transfer = client->start(HttpRequest{"GET", url, {}, std::nullopt}, kReferenceMaxBytes, std::move(events));
  return fetch;
}

// Decodes an image and encodes it again as PNG with the longer side at most 2048, keeping the
// proportions. 4096x3000 gets scale 0.5 and becomes 2048x1500; an image already within the limit
// keeps its size, since the scale is capped at 1.
QByteArray scaledPng(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Orientation metadata is not applied; the pixels keep the orientation they are stored in.
  reader.setAutoTransform(false);
  const QSize size = reader.size();
  if (size.isValid() && size.width() > 0 && size.height() > 0) {
    const double scale = std::min(1.0, double(kReferenceMaxSide) / double(std::max(size.width(), size.height())));
    // The lower bound of 1 matters for very thin images: 5000x1 has scale 0.4096, and its height
    // would round to 0.
    const int w = std::max(1, int(std::lround(size.width() * scale)));
    const int h = std::max(1, int(std::lround(size.height() * scale)));
    // Has to be set before read(), so that the reader delivers the scaled image.
    if (w != size.width() || h != size.height()) reader.setScaledSize(QSize(w, h));
  }
  const QImage image = reader.read();
  if (image.isNull()) throw ApiException(reference_text::kUndecodable);
  QByteArray png;
  QBuffer out(&png);
  out.open(QIODevice::WriteOnly);
  if (!image.save(&out, "PNG") || png.isEmpty()) throw ApiException(reference_text::kUndecodable);
  return png;
}

// Bytes 00 00 08 00 give 2048. The cast to unsigned char stops bytes from 0x80 up from being
// sign-extended and spoiling the higher bits. The caller makes sure that at + 3 is inside the
// array.
std::uint32_t bigEndian32(const QByteArray& bytes, int at) {
  auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Takes 64 bits so that a header value above the int range is rejected as too large and does not
// turn negative.
bool sideAllowed(std::int64_t side) { return side >= 1 && side <= kReferenceMaxSide; }

// The bytes of a stored copy that is a PNG of at most 2048 pixels a side, else none.
std::optional<QByteArray> usableStoredCopy(const QString& file) {
  QFile f(file);
  const qint64 size = f.size();
  // The size is checked before reading, so an oversized file is never loaded into memory.
  if (!f.exists() || size < kMinStoredBytes || size > kReferenceMaxBytes) return std::nullopt;
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes = f.readAll();
  // The read can deliver less than the size promised, and the header checks below index up to byte
  // 23.
  if (bytes.size() < kMinStoredBytes) return std::nullopt;
  static const char signature[8] = {char(137), 80, 78, 71, 13, 10, 26, 10};
  if (!bytes.startsWith(QByteArray(signature, 8))) return std::nullopt;
  // Checks the sides declared in the header before decoding, so a file that claims huge dimensions
  // is refused without allocating its pixels.
  if (!sideAllowed(bigEndian32(bytes, 16)) || !sideAllowed(bigEndian32(bytes, 20))) return std::nullopt;
  QImage image;
  // An intact header says nothing about the rest of the file, so the image is decoded once,
  // although the stored bytes are what is returned.
  if (!image.loadFromData(bytes, "PNG")) return std::nullopt;
  if (!sideAllowed(image.width()) || !sideAllowed(image.height())) return std::nullopt;
  return bytes;
}

const KorvelRegex& uploadedPhotoPattern() {
  static const KorvelRegex& pattern = korvelPattern<R"(^assets/network/[a-f0-9]{64}\.png$)">();
  return pattern;
}

}  // namespace

const std::vector<std::string>& referenceImageHosts() {
  static const std::vector<std::string> hosts = {
      kTikTokWebDomain,   "tiktokcdn.com", "tiktokcdn-us.com", "tiktokcdn-eu.com",
      "byteimg.com",      "ibyteimg.com",  "ibytedtos.com",
  };
  return hosts;
}

bool referenceHostAllowed(const std::string& url, const std::vector<std::string>& hosts) {
  const QUrl parsed(qtext(url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.scheme() != "https" || !parsed.userInfo().isEmpty()) return false;
  // QUrl reports -1 when the address names no port.
  if (parsed.port() != -1 && parsed.port() != 443) return false;
  const QString host = parsed.host().toLower();
  // Refuses IP addresses in both forms: a bracketed IPv6 literal, and whatever QHostAddress can
  // parse.
  if (host.isEmpty() || host.startsWith('[') || !QHostAddress(host).isNull()) return false;
  for (const auto& domain : hosts) {
    const QString d = qtext(domain).toLower();
    // The added dot keeps the match on a label boundary. For "byteimg.com" the host
    // "p1.byteimg.com" passes, but "ibyteimg.com" does not, which is why the list names it
    // separately.
    if (host == d || host.endsWith("." + d)) return true;
  }
  return false;
}

std::string referenceSelectionKey(const Json& entry) {
  // selection_key comes first because referenceSelectionSources stores the user's own key there.
  // An entry thus still compares equal to that choice after it has gained a path.
  for (const char* key : {"selection_key", "url", "path"}) {
    const Json& value = field(entry, key);
    if (value.is_string()) return value.get<std::string>();
  }
  throw ApiException(reference_text::kUnknownKey);
}

// Up to eleven chosen photos plus the identity make at most twelve entries. The result can be
// shorter than the selection, because choices that lead to a photo already used are skipped
// without an error.
Json referenceSelectionSources(const Json& project, const Json& selection) {
  if (!selection.is_array() || selection.size() > kMaxSelectedReferences)
    throw ApiException(reference_text::kBadSelection);
  std::vector<std::string> chosen;
  for (const auto& key : selection) {
    if (!key.is_string() || codePointLength(key.get_ref<const std::string&>()) > kMaxSelectionKeyLength ||
        contains(chosen, key.get<std::string>()))
      throw ApiException(reference_text::kBadSelection);
    chosen.push_back(key.get<std::string>());
  }

  // These pointers go into the project, which must stay unchanged while they are in use. Entries
  // of reference_views come before those of reference_candidates.
  std::vector<const Json*> known;
  for (const char* list : {"reference_views", "reference_candidates"})
    for (const auto& entry : arr(field(project, list)))
      if (entry.is_object()) known.push_back(&entry);
  const Json& references = arr(field(project, "references"));
  if (references.empty()) throw ApiException(reference_text::kNoIdentity);
  const Json& firstReference = references.front();

  Json identity;
  for (const Json* entry : known)
    if (korvelJsonValuesEqual(field(*entry, "path"), firstReference)) {
      identity = cloneKorvelValue(*entry);
      break;
    }
  // No known entry has the first reference's path, so the identity is built from the path alone.
  if (identity.is_null()) identity = Json{{"path", firstReference}, {"role", "identity"}};
  identity["role"] = "identity";

  std::map<std::string, const Json*> index;
  for (const Json* entry : known)
    for (const char* key : {"url", "selection_key", "path"}) {
      // Later entries replace earlier ones, so for a shared key the candidate wins over the view.
      // The identity search above does the opposite and takes the first match.
      const Json& value = field(*entry, key);
      if (value.is_string()) index[value.get<std::string>()] = entry;
    }

  const Json& product = field(project, "product");
  const std::vector<std::string> listing = uniqueTexts(field(product, "references"));
  const std::set<std::string> others = otherOptionPhotos(product, field(field(project, "variant"), "id"));

  Json result = Json::array({identity});
  std::set<std::string> used;
  auto use = [&used](const Json& entry, const char* key) {
    const Json& value = field(entry, key);
    if (value.is_string()) used.insert(value.get<std::string>());
  };
  // Marks every name of the identity as used, so choosing it by path, url or key does not add it
  // twice.
  for (const char* key : {"path", "url", "selection_key"}) use(identity, key);

  for (const auto& key : chosen) {
    // Comes before the check for other options, so choosing the identity photo again is skipped
    // quietly even if another option shares it.
    if (used.contains(key)) continue;
    if (others.contains(key)) throw ApiException(reference_text::kOtherOption);
    Json entry;
    if (auto found = index.find(key); found != index.end()) {
      // A known entry keeps its path, which spares the caller a second download.
      entry = cloneKorvelValue(*found->second);
    } else if (contains(listing, key) && key.starts_with("https://")) {
      entry = Json{{"url", key}};
    } else if (uploadedPhotoPattern().test(key)) {
      entry = Json{{"path", key}, {"source", "user-upload"}};
    } else {
      throw ApiException(reference_text::kUnknownKey);
    }
    const Json& path = field(entry, "path");
    const Json& url = field(entry, "url");
    // Catches one photo chosen under two names. If its url was taken first, its selection_key is
    // not yet in used, but the entry found for it has the same url and is skipped here.
    if ((path.is_string() && used.contains(path.get<std::string>())) ||
        (url.is_string() && used.contains(url.get<std::string>())))
      continue;
    // Replaces any role the known entry had, so the first entry stays the only identity.
    entry["role"] = "extra";
    entry["user_selected"] = true;
    entry["selection_key"] = key;
    used.insert(key);
    use(entry, "path");
    use(entry, "url");
    result.push_back(std::move(entry));
  }
  return result;
}

Json ReferenceAnalysis::candidates(const Json& product, const Json& option) {
  const std::vector<std::string> listing = uniqueTexts(field(product, "references"));
  const std::set<std::string> others = otherOptionPhotos(product, field(option, "id"));
  std::optional<std::string> identity = optionalText(option, "image");
  // Without an image of its own, the option gets the first listing photo that no other option
  // claims. If there is none, extras is empty too and the result is an empty array.
  if (!identity)
    for (const auto& url : listing)
      if (!others.contains(url)) {
        identity = url;
        break;
      }
  std::vector<std::string> extras;
  for (const auto& url : listing)
    if (url != identity && !others.contains(url)) extras.push_back(url);
  const std::size_t keep = rules.max_candidates - 1;
  if (extras.size() > keep) {
    std::vector<std::string> spread;
    const double n = double(extras.size());
    // Spreads 23 picks from the first extra to the last. With 45 extras the index is round(44 * i
    // / 22), so 0, 2, 4 up to 44. The branch runs only with more extras than picks, so the step
    // exceeds 1 and no index repeats.
    for (std::size_t i = 0; i < keep; ++i)
      spread.push_back(extras[std::size_t(std::lround((n - 1) * double(i) / double(keep - 1)))]);
    extras = std::move(spread);
  }
  Json result = Json::array();
  if (identity) result.push_back(Json{{"url", *identity}, {"role", "identity"}});
  for (const auto& url : extras) result.push_back(Json{{"url", url}, {"role", "extra"}});
  return result;
}

// ---- On the library ----

Task<QByteArray> MobileKorvel::reference(std::string url) { return referenceOn(shared_from_this(), std::move(url)); }

Task<QByteArray> MobileKorvel::referenceOn(std::shared_ptr<MobileKorvel> self, std::string url) {
  if (!referenceHostAllowed(url, self->referenceHosts)) throw ApiException(reference_text::kUnsupportedHost);
  Task<std::optional<QByteArray>> looking = cachedReferenceOn(self, url);
  // A stored copy is returned as it is; usableStoredCopy has already checked its format and sides.
  if (std::optional<QByteArray> stored = co_await std::move(looking)) co_return *stored;

  const std::shared_ptr<HttpClient> client = self->client();
  std::string current = url;
  int redirects = 0;
  std::shared_ptr<Fetch> fetch;
  while (true) {
    // Three redirects are followed, making four requests at most; a fourth redirect ends here.
    if (redirects > kReferenceMaxRedirects) throw ApiException(reference_text::kTooManyRedirects);
    // Every hop is checked again, so a listed host cannot lead the download to one outside the
    // list.
    if (!referenceHostAllowed(current, self->referenceHosts)) throw ApiException(reference_text::kUnsupportedHost);
    fetch = startFetch(client, current);
    co_await fetch->headArrived.wait();
    // headArrived also completes on a timeout or an error, and then there is no head to read.
    if (!fetch->head) throw ApiException(reference_text::kUnavailable);
    const int status = fetch->head->statusCode;
    const auto location = fetch->head->header("location");
    if (status >= 300 && status <= 399 && location) {
      fetch->stop();  // the redirect's body is not wanted
      // Location may be relative, so it is resolved against the current address: "/b.png" keeps
      // the scheme and host.
      current = utf8(QUrl(qtext(current)).resolved(QUrl(qtext(*location))).toString(QUrl::FullyEncoded));
      ++redirects;
      continue;
    }
    break;
  }
  if (fetch->head->statusCode != 200) {
    fetch->stop();
    throw ApiException(reference_text::kUnavailable);
  }
  co_await fetch->ended.wait();
  // Tested first so that an oversized photo gets its own message. The overflow event only finishes
  // the fetch; the transfer is aborted here.
  if (fetch->overflow) {
    fetch->stop();
    throw ApiException(reference_text::kTooLarge);
  }
  if (fetch->timedOut || fetch->error) throw ApiException(reference_text::kUnavailable);
  const QByteArray body = fetch->transfer->takeBody();
  if (body.size() > kReferenceMaxBytes) throw ApiException(reference_text::kTooLarge);
  co_return scaledPng(body);
}

Task<std::optional<QByteArray>> MobileKorvel::cachedReference_(std::string url) {
  return cachedReferenceOn(shared_from_this(), std::move(url));
}

Task<std::optional<QByteArray>> MobileKorvel::cachedReferenceOn(std::shared_ptr<MobileKorvel> self, std::string url) {
  // The candidate paths are gathered first: nothing below may hold a reference into the state.
  std::vector<std::string> paths;
  // The same path can stand in several lists or projects; each file is tried once.
  std::set<std::string> tried;
  const Json& projects = self->section(device_section::kProjects);
  for (const auto& project : projects)
    for (const char* list : {"reference_views", "reference_candidates"})
      for (const auto& entry : arr(field(project, list))) {
        const Json& path = field(entry, "path");
        if (fieldIsText(entry, "url", url) && path.is_string() && tried.insert(path.get<std::string>()).second)
          paths.push_back(path.get<std::string>());
      }
  for (const auto& path : paths) {
    QString file;
    try {
      // asset() throws for a path it does not accept; that entry is passed over and the next one
      // is tried.
      file = self->asset(path);
    } catch (const ApiException&) {
      continue;
    }
    if (std::optional<QByteArray> bytes = usableStoredCopy(file)) {
      if (auto diagnostics = KorvelDiagnostics::current())
        diagnostics->record("reference.cache_used", Json{{"reason", "exact_url"}, {"kind", "product_reference"}});
      co_return bytes;
    }
  }
  co_return std::nullopt;
}

Task<SavedReferences> MobileKorvel::saveReferences(Json product, Json option, std::string projectId, Json supporting,
                                                   bool automatic) {
  return saveReferencesOn(shared_from_this(), std::move(product), std::move(option), std::move(projectId),
                          std::move(supporting), automatic);
}

// Returns the stored paths and entries without touching the project, which is left to the caller.
// Photos are fetched one after another, so their order is that of the download list.
Task<SavedReferences> MobileKorvel::saveReferencesOn(std::shared_ptr<MobileKorvel> self, Json product, Json option,
                                                     std::string projectId, Json supporting, bool automatic) {
  SavedReferences saved;
  if (truth(product, "demo")) {
    // Demo photos are used by their existing paths, with nothing downloaded.
    for (const auto& path : uniqueTexts(field(product, "references"))) {
      saved.paths.push_back(path);
      saved.entries.push_back(Json{{"path", path}, {"role", "identity"}});
    }
    co_return saved;
  }
  const std::vector<std::string> listing = uniqueTexts(field(product, "references"));
  const std::set<std::string> others = otherOptionPhotos(product, field(option, "id"));
  const std::optional<std::string> ownImage = optionalText(option, "image");
  std::optional<std::string> identity = ownImage;
  if (!identity)
    for (const auto& url : listing)
      if (!others.contains(url)) {
        identity = url;
        break;
      }

  Json downloads = Json::array();
  if (automatic) {
    downloads = ReferenceAnalysis::candidates(product, option);
  } else {
    if (identity) downloads.push_back(Json{{"url", *identity}, {"role", "identity"}});
    Json list = Json::array();
    // With no choice given, up to three more listing photos are added, but only if the option has
    // no image of its own. An option with its own image gets no extras unless the caller names
    // them.
    if (supporting.is_null() || (supporting.is_array() && supporting.empty() && !ownImage)) {
      if (!ownImage) {
        for (const auto& url : listing) {
          if (list.size() == 3) break;
          if (url != identity && !others.contains(url)) list.push_back(Json{{"url", url}, {"role", "extra"}});
        }
      }
    } else {
      list = supporting.is_array() ? supporting : Json::array({supporting});
    }
    if (list.size() > kMaxSupportingReferences) throw ApiException(reference_text::kTooManySupporting);
    static const std::set<std::string> roles = {"extra", "back", "side", "top", "detail"};
    // All entries are checked before the first download, so one wrong photo or role fails the call
    // with nothing stored.
    for (const auto& entry : list) {
      const Json& url = field(entry, "url");
      const Json& role = field(entry, "role");
      if (!url.is_string() || !contains(listing, url.get<std::string>()) || others.contains(url.get<std::string>()) ||
          !role.is_string() || !roles.contains(role.get<std::string>()))
        throw ApiException(reference_text::kWrongVariantPhoto);
    }
    for (const auto& entry : list) {
      const std::string url = field(entry, "url").get<std::string>();
      // A photo already in the list keeps its first role, so naming the identity as "back" changes
      // nothing.
      const bool known = std::any_of(downloads.begin(), downloads.end(),
                                     [&url](const Json& d) { return fieldIsText(d, "url", url); });
      if (!known) downloads.push_back(Json{{"url", url}, {"role", field(entry, "role")}});
    }
  }

  const std::string saveId = MobileKorvel::id();
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    const Json& entry = downloads[i];
    const std::string url = text(entry, "url");
    // The number is the position in the download list, not among the saved files: if the second of
    // three fails, the files end in -1 and -3.
    const std::string path = "assets/" + projectId + "/reference-" + saveId + "-" + std::to_string(i + 1) + ".png";
    bool stored = false;
    try {
      Task<QByteArray> downloading = referenceOn(self, url);
      QByteArray bytes = co_await std::move(downloading);
      Task<> storing = self->storeAsset(path, std::move(bytes));
      co_await std::move(storing);
      stored = true;
    } catch (...) {
      stored = false;
    }
    if (!stored) {
      // Losing the option's main photo ends the save, as extra angles cannot stand in for it. Any
      // other failure is only counted.
      if (i == 0 && (automatic || ownImage)) throw ApiException(reference_text::kVariantPhotoFailed);
      ++saved.failures;
      continue;
    }
    saved.paths.push_back(path);
    // The first photo saved becomes the identity whatever its listed role. If a manual save
    // without an own image loses download 1, download 2 takes that role. The path must be pushed
    // before this size test.
    saved.entries.push_back(
        Json{{"path", path}, {"role", saved.paths.size() == 1 ? Json("identity") : field(entry, "role")}, {"url", url}});
  }
  // Also reached when the download list was empty from the start.
  if (saved.paths.empty()) throw ApiException(reference_text::kNoUsableReferences);
  co_return saved;
}

}  // namespace korvel
