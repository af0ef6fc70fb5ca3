/*
 * Reads loosely typed JSON into dates and byte counts, and formats both for display. Dates are
 * lenient: a value that cannot be read gives none. Media sizes are strict: dashboardMediaBytes
 * takes a saved total or a sum over per-file entries, and only after the project id, slide
 * signature and, where the project has one, update value match. A failed check throws
 * FormatException with a message from the header.
 */
#include "library/dashboard_labels.h"

#include "base/format_exception.h"
#include "base/json_values.h"
#include "library/dashboard_projection.h"
#include "sync/project_records.h"

#include <QRegularExpression>

#include <cmath>
#include <set>

namespace korvel {

namespace {

// Tells seconds from milliseconds: 1700000000 is taken as seconds and 1700000000000 as
// milliseconds, and both give the same instant. The limit itself, read as seconds, is 1e14 ms and
// still below kLatestMs, so only millisecond values can be too late.
constexpr double kSecondsLimit = 1e11;
constexpr double kLatestMs = 253402300799999.0;  // the last millisecond of the year 9999
constexpr std::int64_t kLargestExact = 9007199254740991;  // 2^53 - 1

std::optional<QDateTime> fromNumber(double value) {
  // Numeric text such as "nan" or "inf" also parses as a number and is stopped here, before the
  // cast to an integer.
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  const double ms = value <= kSecondsLimit ? value * 1000.0 : value;
  if (ms > kLatestMs) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(std::int64_t(std::trunc(ms)), Qt::LocalTime);
}

bool sameUpdated(const Json& reply, const Json& project) {
  return korvelValuesEqual(field(reply, "updated"), field(project, "updated"));
}

bool textIs(const Json& value, const std::string& expected) {
  return value.is_string() && value.get<std::string>() == expected;
}

bool digestText(const Json& value) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
  return value.is_string() && pattern.match(QString::fromStdString(value.get<std::string>())).hasMatch();
}

}  // namespace

std::optional<QDateTime> dashboardProjectDate(const Json& value) {
  if (value.is_number()) return fromNumber(value.get<double>());
  if (!value.is_string()) return std::nullopt;
  const QString textValue = QString::fromStdString(value.get<std::string>());
  bool ok = false;
  // Numbers are tried before ISO text, so "2024" means 2024 seconds after the epoch, not a year.
  const double number = textValue.toDouble(&ok);
  if (ok) return fromNumber(number);
  QDateTime parsed = QDateTime::fromString(textValue.trimmed(), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  // Converted before the year is tested, so the limits apply to the local year: 1970-01-01T00:00Z
  // falls in 1969 west of UTC and gives none.
  parsed = parsed.toLocalTime();
  const int year = parsed.date().year();
  if (year < 1970 || year > 9999) return std::nullopt;
  return parsed;
}

QString dashboardDateLabel(const QDateTime& date) {
  const QDate day = date.date();
  const QTime time = date.time();
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  return QStringLiteral("%1/%2/%3 \u00b7 %4:%5 %6")
      .arg(day.month())
      .arg(day.day())
      .arg(day.year())
      .arg(hour)
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString dashboardMediaSizeLabel(std::int64_t bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (bytes >= 1073741824) return QString::number(double(bytes) / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

std::int64_t dashboardMediaBytes(const Json& reply, const Json& project) {
  if (!reply.is_object()) throw FormatException(kMediaMetadataUnavailable);
  const std::string id = text(project, "id");
  const std::string signature = dashboardMediaSignature(project);
  const bool hasUpdated = project.is_object() && project.contains("updated");
  // A total that is present decides alone: a stale or malformed one throws instead of falling back
  // to the per-file entries.
  if (reply.contains("media_size_bytes")) {
    const Json& size = reply["media_size_bytes"];
    const bool matches = textIs(field(reply, "project_id"), id) && textIs(field(reply, "asset_signature"), signature) &&
                         (!hasUpdated || sameUpdated(reply, project));
    const bool whole = size.is_number_integer() && size.get<std::int64_t>() >= 1 &&
                       (size.is_number_unsigned() ? size.get<std::uint64_t>() <= std::uint64_t(kLargestExact)
                                                  : size.get<std::int64_t>() <= kLargestExact);
    if (!matches || !whole) throw FormatException(kMediaSizeStale);
    return size.get<std::int64_t>();
  }
  const Json& packet = field(reply, "project");
  const Json& assets = field(reply, "assets");
  if (!packet.is_object() || !assets.is_object()) throw FormatException(kMediaMetadataUnavailable);
  if (!textIs(field(packet, "id"), id) || dashboardMediaSignature(packet) != signature ||
      (hasUpdated && !sameUpdated(packet, project)))
    throw FormatException(kMediaVersionChanged);
  const std::vector<std::string> paths = projectAssets(packet);
  // Duplicate paths collapse, so the paths a, a, b need exactly the entries a and b. Equal sizes
  // plus the key check below make both key sets the same, which assets[path] relies on, as a const
  // lookup must not miss.
  const std::set<std::string> wanted(paths.begin(), paths.end());
  if (wanted.empty() || assets.size() != wanted.size()) throw FormatException(kMediaIncomplete);
  for (const auto& [key, entry] : assets.items()) {
    if (!wanted.count(key)) throw FormatException(kMediaIncomplete);
  }
  double total = 0;
  for (const std::string& path : wanted) {
    const Json& entry = assets[path];
    const Json& size = field(entry, "size");
    if (!entry.is_object() || !size.is_number() || !digestText(field(entry, "digest")))
      throw FormatException(kMediaInvalid);
    const double value = size.get<double>();
    // A single size may be zero or a whole float such as 5.0, but the running sum must stay where
    // a double holds every integer exactly.
    if (!std::isfinite(value) || value < 0 || std::trunc(value) != value || total + value > double(kLargestExact))
      throw FormatException(kMediaInvalid);
    total += value;
  }
  if (total == 0) throw FormatException(kMediaUnavailable);
  return std::int64_t(total);
}

}  // namespace korvel
