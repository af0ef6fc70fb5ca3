#include "overlay_tasks/overlay_run_failure.h"

#include "base/api_exception.h"
#include "base/overlay_task_errors.h"

#include <QString>

#include <initializer_list>

namespace korvel {
namespace {

std::string messageOf(const std::exception& failure) {
  if (const auto* api = dynamic_cast<const ApiException*>(&failure)) return api->message();
  return failure.what();
}

bool containsAny(const QString& lower, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (lower.contains(QLatin1String(word))) return true;
  }
  return false;
}

}  // namespace

OverlayRunFailure sortOverlayRunFailure(const std::exception& failure, bool cloud) {
  namespace t = overlay_run_texts;
  OverlayRunFailure sorted;
  sorted.error = messageOf(failure);
  sorted.notSubmitted = dynamic_cast<const OverlayTaskNotSubmitted*>(&failure) != nullptr;
  const QString lower = QString::fromStdString(sorted.error).toLower();
  // The uncertainty words win over the connection words: a request that may have been billed must
  // never look like one that can simply be sent again. A not-submitted statement stays a
  // connection problem whatever it says.
  const bool uncertain = !sorted.notSubmitted && containsAny(lower, {"unconfirmed", "may have been billed"});
  const bool connection =
      sorted.notSubmitted ||
      (!uncertain && containsAny(lower, {"reconnect", "not on the current network", "cannot reach", "timed out",
                                         "connection", "original korvel", "unavailable"}));
  sorted.restartCounts = !connection && lower.contains(QLatin1String("different photos"));
  sorted.status = connection ? "waiting_connection" : uncertain ? "uncertain" : "failed";
  if (dynamic_cast<const MissingCloudTextPlan*>(&failure)) sorted.detail = t::kMissingPlanDetail;
  else if (sorted.notSubmitted) sorted.detail = t::kNotSubmittedDetail;
  else if (connection) sorted.detail = cloud ? t::kCloudConnectionDetail : t::kConnectionDetail;
  else sorted.detail = t::kOtherDetail;
  return sorted;
}

}  // namespace korvel
