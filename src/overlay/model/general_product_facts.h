#pragma once
// Captions about the product as a whole (its flavour, a verified listing fact) that may point at the
// whole product with a general arrow, and the compact "Zero Sugar" option of a one-product photo.
// Everything here only reads the caption plan; CaptionSequencePlan::generalProductCaptions gives the
// feature id -> captions map (cleaned, in caption order; empty for a disabled plan).

#include "base/json.h"

#include <QRectF>

#include <string>
#include <vector>

namespace korvel {

class CaptionSequencePlan;

// A general fact offered on a photo that shows exactly one product
// (CaptionSequencePlan::compactGeneralFactOptions).
class VerifiedGeneralFactOption {
 public:
  VerifiedGeneralFactOption(std::string caption, std::string id, std::string evidence, QRectF region);

  const std::string& caption() const { return caption_; }
  const std::string& id() const { return id_; }
  const std::string& evidence() const { return evidence_; }
  // Left, top, right and bottom in the unit square.
  const QRectF& region() const { return region_; }

  // The option as a feature record the callout solver places; a new map each time.
  Json toSolverFeature() const;

 private:
  std::string caption_;
  std::string id_;
  std::string evidence_;
  QRectF region_;
};

// The ids of the facts whose flavour a feature inside `region` proves on the can itself; the first
// filter of the compact options, open for its tests.
std::vector<std::string> flavourVerifiedFactIds(const CaptionSequencePlan& plan, const Json& features,
                                                const QRectF& region);

}  // namespace korvel
