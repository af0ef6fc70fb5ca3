#pragma once
// The two AI repairs of one finished photo: "Match lighting & center" and "Fix proportions". The
// dialog gives a result map; the repair is queued as one corrected image request of that slide.

#include "review/follow_up_host.h"

#include <QString>

namespace korvel {

inline constexpr int kRepairNotesLimit = 1200;
inline constexpr int kRepairFactsLimit = 2000;

// The dialog's texts.
QString repairTitle(const ProportionRepairDialog& dialog);
QString repairExplanation(const ProportionRepairDialog& dialog);
QString repairNotesHint(const ProportionRepairDialog& dialog);
QString repairFooter(const ProportionRepairDialog& dialog);
QString repairConfirmLabel(const ProportionRepairDialog& dialog);

// The dialog's result: {kind, notes, precision, product_facts}. A lighting repair keeps the
// project's facts whatever the facts text says.
Json repairResult(const ProportionRepairDialog& dialog, const QString& notes, const QString& facts);

// Asks for the repair of the slide and queues it.
Task<> fixProportions(FollowUpHost& host, Json slide, bool lighting = false);

}  // namespace korvel
