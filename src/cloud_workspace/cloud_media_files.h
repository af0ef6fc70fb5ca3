#pragma once
// The files of the account's photo cache. Every cached photo, original or view, is one .media
// file: a 4-byte big-endian header length N (1 to 1,024), N bytes of UTF-8 JSON describing the
// photo (its id, SHA-256, content type and expiry) and the photo's bytes (1 to 24 MiB). A file is
// written under a temporary ".part" name and renamed into place only complete, and it is served
// only when its bytes still match the digest in its header, so a torn or tampered file reads as
// absent. File I/O and large digests run on short-lived workers.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace korvel {

inline constexpr std::int64_t kCloudMediaLargestPhoto = 25'165'824;
inline constexpr std::int64_t kCloudMediaLargestHeader = 1'024;
inline constexpr std::int64_t kCloudMediaLargestFile = 4 + kCloudMediaLargestHeader + kCloudMediaLargestPhoto;
inline constexpr std::int64_t kCloudMediaHashedInPlace = 262'143;

// Lowercase UUIDs (asset, view output and device ids) and lowercase SHA-256 digests.
bool isCloudMediaUuid(const std::string& text);
bool isCloudMediaSha(const std::string& text);

// UTC, ISO-8601 with milliseconds, and microseconds only when they are not zero.
std::string cloudMediaTime(std::int64_t epochMicros);
std::optional<std::int64_t> parseCloudMediaTime(const std::string& text);

struct CloudAssetInfo {
  std::string id;
  std::string sha256;
  std::string contentType;
  std::int64_t expires = 0;  // microseconds since the epoch

  // {"id", "sha256", "content_type", "expires"} in this order.
  Json json() const;
  // None unless the object names `id`, a lowercase digest, one of the three image types and an
  // expiry that (unless `allowExpired`) lies after `now`.
  static std::optional<CloudAssetInfo> parse(const Json& value, const std::string& id, std::int64_t nowMicros,
                                             bool allowExpired = false);
};

struct CloudMediaHit {
  QByteArray bytes;
  CloudAssetInfo info;
};

// The whole file for `info` and `bytes`.
QByteArray encodeCloudMedia(const CloudAssetInfo& info, const QByteArray& bytes);

// Whether the bytes (1 to 24 MiB) have the info's digest; hashed on a worker from 262,144 bytes.
Task<bool> cloudMediaMatches(CloudAssetInfo info, QByteArray bytes);

// <folder>/<id>.media when it is whole, unexpired and matches. With `confirmed` the header must
// carry the same digest and type, and the confirmed expiry (which may be newer) is used.
Task<std::optional<CloudMediaHit>> readCloudMedia(QString folder, std::string id,
                                                  std::optional<CloudAssetInfo> confirmed, std::int64_t nowMicros);

// The header of <folder>/<id>.media when it is unexpired and the file's size fits; the bytes
// are neither read nor checked.
Task<std::optional<CloudAssetInfo>> readCloudMediaHeader(QString folder, std::string id, std::int64_t nowMicros);
// Writes <folder>/<info.id>.media through a ".part" file; false (and no file) when the write
// fails or `stillActive` says no before the rename.
Task<bool> storeCloudMedia(QString folder, CloudAssetInfo info, QByteArray bytes, std::function<bool()> stillActive);

// The ids of unexpired originals in `folder`. On the way: ".part" files older than an hour are
// deleted; unreadable files, files of a wrong size and files expired for a day or more are
// deleted when they did not change while they were looked at.
Task<std::set<std::string>> cloudMediaInventory(QString folder, std::int64_t nowMicros);

}  // namespace korvel
