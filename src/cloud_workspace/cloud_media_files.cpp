/*
 * Stores each photo as one file: a four-byte big-endian length, a JSON header of that length, then
 * the image bytes. Storing encodes the whole file, writes it beside the target under a `.part`
 * name and renames it into place, so a reader finds either the old file or the complete new one.
 * Reading goes the other way, through `readHeader` and `CloudAssetInfo::parse`, and returns bytes
 * only after their digest matches the header. The file work runs in short-lived workers on values
 * captured by copy, and the inventory pass removes leftovers that storing and expiry leave behind.
 * Times are microseconds since the epoch, and the caller passes in the current one.
 */
#include "cloud_workspace/cloud_media_files.h"

#include "base/canonical_json.h"
#include "base/korvel_regex.h"
#include "cloud/cloud_session.h"
#include "runtime/short_lived_worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace korvel {

namespace {

constexpr const char* kMediaWorker = "Korvel media cache";
constexpr std::int64_t kHourMicros = 3'600'000'000LL;
constexpr std::int64_t kDayMicros = 24 * kHourMicros;

// A header with another type does not parse, and the inventory deletes files whose header does not
// parse. Taking a type off this list therefore also discards the files stored under it.
bool knownType(const std::string& type) {
  return type == "image/jpeg" || type == "image/png" || type == "image/webp";
}

std::string digestOf(const QByteArray& bytes) { return sha256HexOfBytes(bytes); }

// A short read counts as failure, though `out` has then already been overwritten with what was
// read.
bool readExactly(QFile& file, qint64 count, QByteArray& out) {
  out = file.read(count);
  return out.size() == count;
}

// The header of an open file, positioned at its start.
std::optional<CloudAssetInfo> readHeader(QFile& file, const std::string& id, std::int64_t now, bool allowExpired) {
  QByteArray length;
  if (!readExactly(file, 4, length)) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(length.constData());
  // The bytes are read as unsigned because a plain char may be signed and would spoil the sum from
  // 128 up. For example 0, 0, 1, 44 gives 256 + 44 = 300.
  const std::uint32_t n = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  // The limit is checked before the header is read, so a damaged length cannot ask for a huge
  // buffer.
  if (n < 1 || n > kCloudMediaLargestHeader) return std::nullopt;
  QByteArray header;
  if (!readExactly(file, n, header)) return std::nullopt;
  const std::optional<Json> value = parseJson(std::string_view(header.constData(), std::size_t(header.size())));
  if (!value) return std::nullopt;
  // On success the file stands at the first image byte; callers work out the image size from that
  // position.
  return CloudAssetInfo::parse(*value, id, now, allowExpired);
}

std::int64_t modifiedMicros(const QFileInfo& info) {
  return info.lastModified().toMSecsSinceEpoch() * 1000;
}

}  // namespace

// Only lowercase hex passes, so the inventory neither lists nor deletes a `.media` file named with
// uppercase digits.
bool isCloudMediaUuid(const std::string& text) {
  static const KorvelRegex& pattern = korvelPattern<"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$">();
  return pattern.test(text);
}

bool isCloudMediaSha(const std::string& text) {
  static const KorvelRegex& pattern = korvelPattern<"^[0-9a-f]{64}$">();
  return pattern.test(text);
}

std::string cloudMediaTime(std::int64_t epochMicros) {
  std::int64_t micros = epochMicros % 1'000'000;
  std::int64_t seconds = epochMicros / 1'000'000;
  // Division rounds toward zero, so times before the epoch borrow a second to keep the fraction
  // positive: -1 becomes second -1 with 999999 micros, written as 23:59:59.999999.
  if (micros < 0) {
    micros += 1'000'000;
    --seconds;
  }
  const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  std::string text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
  char fraction[16];
  // Whole milliseconds get three digits and anything finer gets six: 1'500'000 ends in ".500Z",
  // 1'500'001 in ".500001Z". No precision is lost either way.
  if (micros % 1000 == 0)
    std::snprintf(fraction, sizeof fraction, ".%03d", int(micros / 1000));
  else
    std::snprintf(fraction, sizeof fraction, ".%06d", int(micros));
  return text + fraction + "Z";
}

std::optional<std::int64_t> parseCloudMediaTime(const std::string& text) {
  static const QRegularExpression pattern(QStringLiteral(
      "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}(?::\\d{2})?)(?:[.,](\\d{1,9}))?(Z|[+-]\\d{2}:?\\d{2})?$"));
  const auto match = pattern.match(QString::fromStdString(text));
  if (!match.hasMatch()) return std::nullopt;
  QString zone = match.captured(4);
  if (zone.isEmpty()) zone = QStringLiteral("Z");  // a time without a zone is read as UTC
  // Five characters means an offset without a colon: "+0200" becomes "+02:00".
  if (zone.size() == 5) zone.insert(3, QLatin1Char(':'));
  const QDateTime at =
      QDateTime::fromString(match.captured(1) + QLatin1Char('T') + match.captured(2) + zone, Qt::ISODate);
  // The pattern checks only the shape; a month 13 matches it and is turned away here.
  if (!at.isValid()) return std::nullopt;
  QString digits = match.captured(3);
  // Pads or cuts the fraction to microseconds: "5" becomes 500000, "1234567" becomes 123456, and a
  // missing fraction becomes 0.
  digits = digits.left(6).leftJustified(6, QLatin1Char('0'));
  return at.toSecsSinceEpoch() * 1'000'000 + digits.toLongLong();
}

// Writes the same four fields that `parse` requires; a change to one needs the same change in the
// other, or stored files stop being readable.
Json CloudAssetInfo::json() const {
  Json value = Json::object();
  value["id"] = id;
  value["sha256"] = sha256;
  value["content_type"] = contentType;
  value["expires"] = cloudMediaTime(expires);
  return value;
}

// Accepts a record only when its id is the one asked for, so a file renamed to another asset's id
// is not served as that asset. An expiry equal to `nowMicros` already counts as expired unless
// `allowExpired` is set.
std::optional<CloudAssetInfo> CloudAssetInfo::parse(const Json& value, const std::string& id, std::int64_t nowMicros,
                                                    bool allowExpired) {
  if (!value.is_object()) return std::nullopt;
  const Json& named = field(value, "id");
  const Json& sha = field(value, "sha256");
  const Json& type = field(value, "content_type");
  const Json& expires = field(value, "expires");
  if (!named.is_string() || named.get<std::string>() != id) return std::nullopt;
  if (!sha.is_string() || !isCloudMediaSha(sha.get<std::string>())) return std::nullopt;
  if (!type.is_string() || !knownType(type.get<std::string>())) return std::nullopt;
  if (!expires.is_string()) return std::nullopt;
  const auto at = parseCloudMediaTime(expires.get<std::string>());
  if (!at || (!allowExpired && *at <= nowMicros)) return std::nullopt;
  return CloudAssetInfo{id, sha.get<std::string>(), type.get<std::string>(), *at};
}

QByteArray encodeCloudMedia(const CloudAssetInfo& info, const QByteArray& bytes) {
  const QByteArray header = QByteArray::fromStdString(info.json().dump());
  QByteArray file;
  file.reserve(4 + header.size() + bytes.size());
  const auto n = std::uint32_t(header.size());
  file.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
  file.append(header).append(bytes);
  return file;
}

// Empty or oversized bytes never match, whatever the digest says. Small photos are hashed directly
// on the calling thread, larger ones in a worker so that the caller's thread is not held up.
Task<bool> cloudMediaMatches(CloudAssetInfo info, QByteArray bytes) {
  if (bytes.isEmpty() || bytes.size() > kCloudMediaLargestPhoto) co_return false;
  if (bytes.size() <= kCloudMediaHashedInPlace) co_return digestOf(bytes) == info.sha256;
  std::function<std::string()> work = [bytes] { return digestOf(bytes); };
  auto hashing = runInShortLivedWorker<std::string>(kMediaWorker, std::move(work));
  const std::string digest = co_await std::move(hashing);
  co_return digest == info.sha256;
}

// With `confirmed`, the digest and type on disk must equal the confirmed ones, and the confirmed
// expiry then replaces the stored one. A file whose header expired at 10:00 is still a hit at
// 11:00 if the confirmed expiry is 12:00; without `confirmed` it is a miss.
Task<std::optional<CloudMediaHit>> readCloudMedia(QString folder, std::string id,
                                                  std::optional<CloudAssetInfo> confirmed, std::int64_t nowMicros) {
  const QString path = folder + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".media");
  const bool allowExpired = confirmed.has_value();
  std::function<std::optional<CloudMediaHit>()> work = [path, id, confirmed, nowMicros,
                                                        allowExpired]() -> std::optional<CloudMediaHit> {
    const QFileInfo entry(path);
    if (!entry.isFile() || entry.size() <= 4 || entry.size() > kCloudMediaLargestFile) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto header = readHeader(file, id, nowMicros, allowExpired);
    if (!header) return std::nullopt;
    if (confirmed) {
      if (header->sha256 != confirmed->sha256 || header->contentType != confirmed->contentType) return std::nullopt;
      header = confirmed;
    }
    // What follows the header is the image: a file of 1,204 bytes with a 200-byte header leaves
    // 1,000.
    const qint64 rest = file.size() - file.pos();
    if (rest < 1 || rest > kCloudMediaLargestPhoto) return std::nullopt;
    CloudMediaHit hit{QByteArray(), *header};
    if (!readExactly(file, rest, hit.bytes)) return std::nullopt;
    return hit;
  };
  std::optional<CloudMediaHit> hit;
  try {
    auto reading = runInShortLivedWorker<std::optional<CloudMediaHit>>(kMediaWorker, std::move(work));
    hit = co_await std::move(reading);
  } catch (...) {
    co_return std::nullopt;
  }
  // The header was parsed with expiry ignored when `confirmed` was given, so this is where an
  // expired confirmed record is refused.
  if (!hit || hit->info.expires <= nowMicros) co_return std::nullopt;
  auto checking = cloudMediaMatches(hit->info, hit->bytes);
  const bool matches = co_await std::move(checking);
  if (!matches) co_return std::nullopt;
  co_return hit;
}

// Checks the header and sizes but does not hash the image, so a result here does not promise that
// `readCloudMedia` will succeed.
Task<std::optional<CloudAssetInfo>> readCloudMediaHeader(QString folder, std::string id, std::int64_t nowMicros) {
  const QString path = folder + QLatin1Char('/') + QString::fromStdString(id) + QStringLiteral(".media");
  std::function<std::optional<CloudAssetInfo>()> work = [path, id, nowMicros]() -> std::optional<CloudAssetInfo> {
    const QFileInfo entry(path);
    if (!entry.isFile() || entry.size() <= 4 || entry.size() > kCloudMediaLargestFile) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    auto header = readHeader(file, id, nowMicros, false);
    if (!header) return std::nullopt;
    const qint64 rest = file.size() - file.pos();
    if (rest < 1 || rest > kCloudMediaLargestPhoto) return std::nullopt;
    return header;
  };
  try {
    auto reading = runInShortLivedWorker<std::optional<CloudAssetInfo>>(kMediaWorker, std::move(work));
    std::optional<CloudAssetInfo> header = co_await std::move(reading);
    co_return header;
  } catch (...) {
    co_return std::nullopt;
  }
}

Task<bool> storeCloudMedia(QString folder, CloudAssetInfo info, QByteArray bytes, std::function<bool()> stillActive) {
  const QString target = folder + QLatin1Char('/') + QString::fromStdString(info.id) + QStringLiteral(".media");
  const QString part = target + QLatin1Char('.') + QString::fromStdString(CloudSession::requestId()) + QStringLiteral(".part");
  QByteArray whole = encodeCloudMedia(info, bytes);
  // `whole` holds its own copy of the photo, so this reference is dropped before the write rather
  // than kept through it.
  bytes = QByteArray();
  std::function<bool()> write = [part, whole = std::move(whole)] {
    QFile file(part);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(whole) == whole.size() &&
              file.flush();
    file.close();
    if (!ok) QFile::remove(part);
    return ok;
  };
  bool written = false;
  try {
    auto writing = runInShortLivedWorker<bool>(kMediaWorker, std::move(write));
    written = co_await std::move(writing);
  } catch (...) {
  }
  // If the worker threw, a part file may remain; the inventory removes it once it is over an hour
  // old.
  if (!written) co_return false;
  // Asked after the write, so an account change during it stops the photo from being published.
  // The second worker runs even when the answer is no, because it also deletes the part file. A
  // null `stillActive` counts as active.
  const bool moving = !stillActive || stillActive();
  std::function<bool()> finish = [part, target, moving] {
    // `::rename` replaces an existing target in one step, where `QFile::rename` would refuse. The
    // part file sits in the same folder, which keeps the move on one filesystem.
    const bool moved =
        moving && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0;
    if (!moved) QFile::remove(part);
    return moved;
  };
  try {
    auto finishing = runInShortLivedWorker<bool>(kMediaWorker, std::move(finish));
    const bool moved = co_await std::move(finishing);
    co_return moved;
  } catch (...) {
    co_return false;
  }
}

// Returns the ids with an unexpired header and cleans the folder in the same pass. Images are not
// hashed, so a listed id can still fail to read.
Task<std::set<std::string>> cloudMediaInventory(QString folder, std::int64_t nowMicros) {
  std::function<std::set<std::string>()> work = [folder, nowMicros] {
    std::set<std::string> ids;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
      const QString name = entry.fileName();
      if (name.endsWith(QStringLiteral(".part"))) {
        // A younger part file may belong to a store that is still writing.
        if (nowMicros - modifiedMicros(entry) > kHourMicros) QFile::remove(entry.filePath());
        continue;
      }
      if (!name.endsWith(QStringLiteral(".media"))) continue;
      const std::string id = name.chopped(6).toStdString();
      if (!isCloudMediaUuid(id)) continue;
      const qint64 size = entry.size();
      const std::int64_t modified = modifiedMicros(entry);
      std::optional<CloudAssetInfo> header;
      if (size > 4 && size <= kCloudMediaLargestFile) {
        QFile file(entry.filePath());
        // A file that cannot be opened now is left for a later pass.
        if (!file.open(QIODevice::ReadOnly)) continue;
        // Expired headers are let through so that they can be told apart from unreadable ones,
        // which get no day of grace.
        header = readHeader(file, id, nowMicros, true);
      }
      if (header) {
        if (header->expires > nowMicros) {
          ids.insert(id);
          continue;
        }
        // A file expired 23 hours ago stays, one expired 25 hours ago goes. Until then
        // `readCloudMedia` can still use it with a confirmed later expiry.
        if (nowMicros - header->expires < kDayMicros) continue;
      }
      // Deleted only when nobody rewrote it while it was looked at.
      const QFileInfo again(entry.filePath());
      if (again.exists() && again.size() == size && modifiedMicros(again) == modified) QFile::remove(entry.filePath());
    }
    return ids;
  };
  try {
    auto listing = runInShortLivedWorker<std::set<std::string>>(kMediaWorker, std::move(work));
    std::set<std::string> ids = co_await std::move(listing);
    co_return ids;
  } catch (...) {
    // A failed listing looks the same to the caller as an empty folder.
    co_return std::set<std::string>{};
  }
}

}  // namespace korvel
