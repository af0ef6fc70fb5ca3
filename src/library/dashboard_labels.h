#pragma once
// Dates and media sizes as the library pages show them, and the media size read out of a server's
// answer about one project version.

#include "base/json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace korvel {

// A positive number (or decimal text) is seconds up to 1e11, else milliseconds; other text is an
// ISO 8601 date-time kept when its local year lies in 1970..9999. Anything else gives none.
std::optional<QDateTime> dashboardProjectDate(const Json& value);

// "<month>/<day>/<year> · <h>:<mm> AM|PM" in local time.
QString dashboardDateLabel(const QDateTime& date);

// "<n> B", then KB, MB and GB with one decimal.
QString dashboardMediaSizeLabel(std::int64_t bytes);

// The positive byte count a reply gives for `project`; throws FormatException with the reason.
std::int64_t dashboardMediaBytes(const Json& reply, const Json& project);

inline constexpr const char* kMediaSizeStale = "Saved media size is invalid or stale";
inline constexpr const char* kMediaVersionChanged = "Saved version changed";
inline constexpr const char* kMediaIncomplete = "Incomplete media metadata";
inline constexpr const char* kMediaInvalid = "Invalid media metadata";
inline constexpr const char* kMediaUnavailable = "Media size unavailable";
inline constexpr const char* kMediaMetadataUnavailable = "Media metadata unavailable";

}  // namespace korvel
