#pragma once
// The options pair recovery tries for one layer: its arrowed candidates by score, and for a
// long layer a spread of them over the photo, so that one crowded corner cannot fill the list.

#include "base/task.h"
#include "overlay/solver/feature_budget.h"

#include <QPointF>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvel::feature_solver {

inline constexpr std::size_t kRecoveryOptionLimit = 96;

struct RecoveryOption {
  double score = 0;
  bool hasArrow = false;
  std::optional<std::string> derivedContactTrace;
  QPointF captionCentre;  // pixels
};

// Indices into `layer` of the options, in the order they are tried: the arrowed candidates by
// ascending score, all of them when there are at most 96; otherwise 96 taken round robin from
// buckets of (trace, 360 × 320 px cell of the caption centre), with a check point per candidate.
// The budget must outlive the task.
Task<std::vector<std::size_t>> recoveryOptionIndices(std::vector<RecoveryOption> layer, Budget& budget);

}  // namespace korvel::feature_solver
