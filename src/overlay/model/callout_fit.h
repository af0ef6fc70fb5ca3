#pragma once
// The result of placing the planned callouts on one photo, as every fitter returns it, and the
// short per-photo record of the conflicts and omissions a fit had to accept.

#include "base/json.h"
#include "overlay/model/photo_callout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class CaptionOmissionReason { collision };

// One caption a fit placed and then gave up because of a collision.
class CaptionOmission {
 public:
  CaptionOmission(std::string featureId, std::string caption)
      : featureId_(std::move(featureId)), caption_(std::move(caption)) {}

  const std::string& featureId() const { return featureId_; }
  const std::string& caption() const { return caption_; }
  CaptionOmissionReason reason() const { return CaptionOmissionReason::collision; }

  // {feature_id (first 150 UTF-16 units), caption (first 240), reason "collision"}.
  Json toJson() const;
  // An omission only for a map with a 1-150 unit feature id, a 1-240 unit caption and reason
  // "collision"; never throws.
  static std::optional<CaptionOmission> fromJson(const Json& value);

 private:
  std::string featureId_;
  std::string caption_;
};

struct AiCalloutFitOptions {
  bool compacted = false;
  std::int64_t omitted = 0;
  bool requirementsMet = true;
  std::optional<std::string> reviewNote = std::nullopt;
  std::int64_t detectedLayoutConflicts = 0;
  std::int64_t layoutConflicts = 0;
  std::vector<CaptionOmission> omittedCopy = {};
  bool usedCompactFact = false;
  std::map<std::string, std::string> placedCopy = {};
};

// A value: fitters copy and adjust it field by field.
struct AiCalloutFit {
  explicit AiCalloutFit(std::vector<PhotoCallout> callouts, AiCalloutFitOptions options = {})
      : callouts(std::move(callouts)),
        compacted(options.compacted),
        omitted(options.omitted),
        requirementsMet(options.requirementsMet),
        reviewNote(std::move(options.reviewNote)),
        detectedLayoutConflicts(options.detectedLayoutConflicts),
        layoutConflicts(options.layoutConflicts),
        omittedCopy(std::move(options.omittedCopy)),
        usedCompactFact(options.usedCompactFact),
        placedCopy(std::move(options.placedCopy)) {}

  std::vector<PhotoCallout> callouts;
  bool compacted;
  std::int64_t omitted;
  bool requirementsMet;
  std::optional<std::string> reviewNote;
  std::int64_t detectedLayoutConflicts;
  std::int64_t layoutConflicts;
  std::vector<CaptionOmission> omittedCopy;
  bool usedCompactFact;
  std::map<std::string, std::string> placedCopy;
};

inline constexpr std::size_t kMaxDiagnosedOmissions = 2;

struct CalloutFitDiagnostics {
  std::int64_t detectedLayoutConflicts = 0;
  std::int64_t layoutConflicts = 0;
  std::vector<CaptionOmission> omittedCopy;  // at most kMaxDiagnosedOmissions
  bool usedCompactFact = false;

  static CalloutFitDiagnostics fromFit(const AiCalloutFit& fit);
  Json toJson() const;
  // Never fails: bad values read as 0, empty or false.
  static CalloutFitDiagnostics fromJson(const Json& map);
};

}  // namespace korvel
