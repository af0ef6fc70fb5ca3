/*
 * Hands the reduced solver's smaller option set to the shared candidate generator. budgetInputs
 * supplies what a run's budget is built from, and candidates translates the options and starts
 * generation under the reduced rules. Neither keeps any state; what several calls share is the
 * budget passed in by reference.
 */
#include "overlay/solver/reduced_feature_candidates.h"

namespace korvel::reduced_solver {

feature_solver::Budget::Inputs budgetInputs() {
  // The other inputs keep the defaults of Budget::Inputs, so a changed default there reaches
  // reduced runs as well.
  feature_solver::Budget::Inputs inputs;
  inputs.geometry = FeatureGeometryRules::reduced;
  return inputs;
}

Task<std::vector<feature_solver::Candidate>> candidates(std::vector<std::string> captions,
                                                        std::optional<QRectF> contactRect,
                                                        std::vector<QRectF> productRects,
                                                        feature_solver::Budget& budget,
                                                        std::vector<QRectF> obstacles,
                                                        std::vector<QRectF> protectedRects, bool featureMapV2,
                                                        CandidateOptions options) {
  // The two option types are distinct, so an option added to the reduced struct has no effect
  // until it gets a line here.
  feature_solver::CandidateOptions o;
  o.allowDerivedWithoutTarget = options.allowDerivedWithoutTarget;
  o.alternateContacts = std::move(options.alternateContacts);
  o.approachMode = std::move(options.approachMode);
  o.contactTraceName = std::move(options.contactTraceName);
  o.cta = options.cta;
  o.derivedArrowExclusions = std::move(options.derivedArrowExclusions);
  o.derivedContacts = std::move(options.derivedContacts);
  o.derivedOnly = options.derivedOnly;
  o.exteriorPocketGrid = options.exteriorPocketGrid;
  o.featureRegion = options.featureRegion;
  o.generalBodyExclusions = std::move(options.generalBodyExclusions);
  o.openingSlide = options.openingSlide;
  o.printedBounds = options.printedBounds;
  o.printedProjection = options.printedProjection;
  o.requireExteriorCaption = options.requireExteriorCaption;
  o.surfaceTarget = options.surfaceTarget;
  // Not a coroutine itself: the generator's task goes straight back to the caller.
  return feature_solver::generateCandidates(std::move(captions), contactRect, std::move(productRects), budget,
                                            std::move(obstacles), std::move(protectedRects), std::nullopt,
                                            featureMapV2, std::move(o), feature_solver::CandidateRules::reduced);
}

}  // namespace korvel::reduced_solver
