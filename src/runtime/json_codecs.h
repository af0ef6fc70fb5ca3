#pragma once
// Decoding, encoding and hashing of payloads that can be large. Up to
// kKorvelInlinePayloadLimit units (bytes for byte input, characters for text) the work is
// done on the calling thread at once; anything larger runs in a short-lived worker, so the
// UI thread never parses a library export or Base64-encodes a photo.

#include "base/format_exception.h"
#include "base/json.h"
#include "base/task.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The largest payload handled on the calling thread.
inline constexpr std::size_t kKorvelInlinePayloadLimit = 262'143;

// Names of the short-lived workers.
inline constexpr const char* kHttpJsonWorker = "Korvel HTTP JSON";
inline constexpr const char* kVisionRequestWorker = "Korvel vision request";
inline constexpr const char* kReferenceEncodingWorker = "Korvel reference encoding";
inline constexpr const char* kJsonBytesWorker = "Korvel JSON bytes";
inline constexpr const char* kJsonResponseWorker = "Korvel JSON response";
inline constexpr const char* kImageResponseWorker = "Korvel image response";
inline constexpr const char* kImageChecksumWorker = "Korvel image checksum";

// Malformed input (JSON, UTF-8, Base64) and values that cannot be written fail with
// FormatException, on either thread.

// An HTTP reply body, read as text by its content type (the header's value, or nullopt when
// the reply has none), then parsed. application/json without a charset is UTF-8; a known
// charset is used as named; anything else is Latin-1. UTF-8 is decoded strictly.
Task<Json> decodeKorvelHttpJson(QByteArray body, std::optional<QString> contentType);

// The same, decoded at once on the calling thread when the body is small enough for it (the
// header's value as it arrived); nullopt when the body is larger: decodeKorvelHttpJson then
// takes it to a worker. Fails as decodeKorvelHttpJson does.
std::optional<Json> decodeKorvelHttpJsonInline(const QByteArray& body, std::optional<std::string_view> contentType);

// The UTF-8 bytes of a request body for an AI provider. A body that carries images (a key
// "images", "input" or "contents") is always written in a worker, whatever its size.
Task<QByteArray> encodeKorvelRequest(Json body);

// Standard Base64 with padding, and back (strict: any other character fails).
Task<std::string> encodeKorvelImage(QByteArray bytes);
Task<QByteArray> decodeKorvelImage(std::string base64);

// Strict UTF-8 JSON bytes, and JSON text (counted in characters for the threshold).
Task<Json> decodeKorvelJsonBytes(QByteArray bytes);
Task<Json> decodeKorvelJson(std::string text);

// The content address of a photo: 64 lowercase hexadecimal digits of its SHA-256.
Task<std::string> korvelImageDigest(QByteArray bytes);

// The text of an HTTP body by the content-type rules above; fails on malformed UTF-8.
QString decodeKorvelHttpText(const QByteArray& body, const std::optional<QString>& contentType);

}  // namespace korvel
