/*
 * Turns widths, counts, project JSON and rebuild results into column counts and display texts. It
 * keeps no state between calls, though the date texts also depend on the machine's time zone.
 */
#include "dashboard/library_pages.h"

#include "base/text_units.h"
#include "library/project_slides.h"
#include "photos/korvel_thumbnail_cache.h"
#include "views/korvel_layout.h"

#include <QDateTime>

#include <cmath>

namespace korvel {

// The count jumps at the limit: 599 gives 3, 600 gives 4 (3.43 rounded up), and 701 gives 5.
int draftColumns(double width) { return width < 600 ? 3 : int(std::ceil(width / 175.0)); }

int photoGridColumns(double width) { return KorvelLayout::gridColumns(6, width, 112, 8); }

// Only exactly 1 is singular, so zero reads "0 photos"; a word with an irregular plural does not
// fit here.
QString countLabel(std::int64_t n, const QString& singular) {
  return QStringLiteral("%1 %2%3").arg(n).arg(singular, n == 1 ? QString() : QStringLiteral("s"));
}

QString photoPill(const Json& project) {
  int photos = 0, slides = 0;
  for (const Json& slide : arr(field(project, "slides"))) {
    // Entries that are not objects count on neither side of the pill.
    if (!slide.is_object()) continue;
    ++slides;
    if (field(slide, "asset").is_string()) ++photos;
  }
  return QStringLiteral("%1/%2 photos").arg(photos).arg(slides);
}

bool failedTextJob(const Json& project) {
  const Json& job = field(project, "cloud_job");
  if (!job.is_object() || text(job, "kind") != "overlays") return false;
  const std::string state = text(job, "state");
  return state == "failed" || state == "interrupted";
}

QString rebuildResultLine(const KorvelPreviewRebuildResult& result) {
  // A cancelled run shows only the pause text; its partial counts are dropped here.
  if (result.cancelled) return QString::fromUtf8(kRebuildPaused);
  QString line = QStringLiteral("%1 of %2 slideshow covers refreshed \u00b7 %3 previews ready")
                     .arg(result.coversPrepared)
                     .arg(result.totalCovers)
                     .arg(result.prepared + result.reused);
  // The limit and failure notes are independent, so one line can carry both.
  if (result.budgetReached) line += QStringLiteral(" \u00b7 Cache limit reached; other photos prepare as needed");
  if (result.failed > 0)
    line += QStringLiteral(" \u00b7 %1 unavailable locally").arg(countOf(result.failed, QStringLiteral("photo")));
  return line;
}

// Unlike the result line, this keeps the counts of a cancelled run and tells prepared from reused.
QString rebuildLogLine(const KorvelPreviewRebuildResult& result, const QString& version) {
  const Json line{{"event", "korvel_preview_refresh_complete"},
                  {"version", version.toStdString()},
                  {"projects", result.projects},
                  {"photos", result.photos},
                  {"prepared", result.prepared},
                  {"reused", result.reused},
                  {"failed", result.failed},
                  {"cancelled", result.cancelled},
                  {"budget_reached", result.budgetReached},
                  {"encoded_bytes", result.encodedBytes},
                  {"covers_prepared", result.coversPrepared},
                  {"total_covers", result.totalCovers}};
  return QString::fromStdString(line.dump());
}

QString exportDateLabel(std::int64_t millis) {
  // The same instant can fall on different days in different time zones.
  const QDate day = QDateTime::fromMSecsSinceEpoch(millis).date();
  return QStringLiteral("%1/%2/%3").arg(day.month()).arg(day.day()).arg(day.year());
}

QString exportSubtitle(std::int64_t files, std::int64_t created, std::int64_t bytes) {
  // The cast to double keeps the fraction: 1572864 bytes give "1.5 MB", while a few kilobytes
  // round to "0.0 MB".
  return countLabel(files, QStringLiteral("photo")) + QStringLiteral(" \u00b7 ") + exportDateLabel(created) +
         QStringLiteral(" \u00b7 ") + QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace korvel
