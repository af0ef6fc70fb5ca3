#pragma once
// Growing an open project from the review: more photos planned from a description, or a fresh
// copy with every photo generated again. The request id of an unfinished growth request is kept
// in memory, so repeating the same request after a transport failure is safe.

#include "review/follow_up_host.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace korvel {

inline constexpr int kGrowthCountMin = 1;
inline constexpr int kGrowthCountMax = 7;
inline constexpr int kGrowthPromptLimit = 2000;
inline const QString kGrowthPromptReason = QStringLiteral("Describe the additional photos to generate.");
inline const QString kGrowthStillPlanning =
    QStringLiteral("Additional photos are still being planned. Refresh the project to check progress.");

// The id of the last unfinished growth request and the fingerprint it belongs to.
struct GrowthRequest {
  std::optional<QString> id;
  std::optional<std::string> fingerprint;
};

// The JSON text of [project id, fresh copy, count, prompt] (2 and "" for a fresh copy).
std::string growthFingerprint(const std::string& projectId, bool freshCopy, int count, const QString& prompt);

// The dialog's texts.
QString growthTitle(const GrowthDialog& dialog);
QString growthExplanation(const GrowthDialog& dialog);
QString growthCostLine(const GrowthDialog& dialog, int count);
QString growthConfirmLabel(const GrowthDialog& dialog);
// Why the confirming button is disabled, empty when it is enabled.
QString growthConfirmReason(const GrowthDialog& dialog, const QString& prompt);

// The whole flow: the dialog, then one step. Errors are shown by the step, never thrown.
Task<> growProject(FollowUpHost& host, std::shared_ptr<GrowthRequest> growth, bool freshCopy);

}  // namespace korvel
