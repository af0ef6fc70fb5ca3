#pragma once
// Candidate generation of the reduced feature-map solver (detail profile "native-v2-202"): the
// current generator with the reduced rules (CandidateRules::reduced), without a layout seed and
// with only the options the reduced solver has. Its budget is a reduced run's budget.

#include "base/task.h"
#include "overlay/solver/feature_budget.h"
#include "overlay/solver/feature_candidates.h"

#include <QRectF>

#include <optional>
#include <string>
#include <vector>

namespace korvel::reduced_solver {

struct CandidateOptions {
  bool allowDerivedWithoutTarget = false;
  std::vector<QRectF> alternateContacts;
  std::optional<std::string> approachMode;
  std::optional<std::string> contactTraceName;
  bool cta = false;
  std::vector<QRectF> derivedArrowExclusions;
  std::vector<QRectF> derivedContacts;
  bool derivedOnly = false;
  bool exteriorPocketGrid = false;
  std::optional<QRectF> featureRegion;
  std::vector<QRectF> generalBodyExclusions;
  bool openingSlide = false;
  std::optional<QRectF> printedBounds;
  std::optional<QRectF> printedProjection;
  bool requireExteriorCaption = false;
  bool surfaceTarget = false;
};

// The inputs of a reduced run's budget: no fit budget, no occluders, product regions, quick
// search or final-slide flag; an outline cache under the reduced rules. Used with the reduced
// slicer: Budget budget(budgetInputs(), sharedSlicer()).
feature_solver::Budget::Inputs budgetInputs();

// The ranked candidates of one feature, best first, at most 96. The budget must outlive the task.
Task<std::vector<feature_solver::Candidate>> candidates(std::vector<std::string> captions,
                                                        std::optional<QRectF> contactRect,
                                                        std::vector<QRectF> productRects,
                                                        feature_solver::Budget& budget,
                                                        std::vector<QRectF> obstacles,
                                                        std::vector<QRectF> protectedRects, bool featureMapV2,
                                                        CandidateOptions options = {});

}  // namespace korvel::reduced_solver
