#pragma once
// Which finished photos of a project go on to Text & Arrows, and the later check that the slides
// still are exactly those photos.

#include "base/json.h"
#include "base/task.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

// The answer of the "Photos for text & arrows" sheet; a dismissal is `cancelled`.
enum class ApprovedPhotoChoice { approved, allFinished, cancelled };

class ApprovedPhotoSelection {
 public:
  // The approved, finished photos.
  explicit ApprovedPhotoSelection(const Json& slides) : ApprovedPhotoSelection(slides, true) {}
  // Every finished photo.
  static ApprovedPhotoSelection allFinished(const Json& slides) { return ApprovedPhotoSelection(slides, false); }

  // Slide ids in the order they were first chosen.
  std::vector<std::string> ids() const;
  std::size_t size() const { return photos_.size(); }
  bool approvedOnly() const { return approvedOnly_; }
  // The slides that are still the chosen photos; a shorter list than ids() means they changed.
  Json filter(const Json& slides) const;

 private:
  ApprovedPhotoSelection(const Json& slides, bool approvedOnly);
  const std::string* assetOf(const std::string& id) const;

  std::vector<std::pair<std::string, std::string>> photos_;  // slide id -> asset, insertion order
  bool approvedOnly_;
};

// What the sheet shows for two counts: texts, enabled buttons and their explanations.
struct ApprovedPhotoSheetModel {
  int approved = 0;
  int finished = 0;

  static constexpr const char* kTitle = "Photos for text & arrows";
  std::string summary() const;  // "2 of 5 finished photos approved"
  std::string detail() const;
  bool approvedEnabled() const { return approved > 0; }
  bool allEnabled() const { return finished > 0; }
  // Why a disabled button is disabled, or "" when it is enabled.
  std::string approvedExplanation() const;
  std::string allExplanation() const;
  // The small texts under the buttons, or "" for none.
  std::string approvedHint() const;
  std::string allHint() const;
  // The two choice buttons stand side by side on a sheet this wide with 14-point text scaled to this size.
  static bool sideBySide(double sheetWidth, double scaledFourteenPoint) {
    return sheetWidth >= 340 && scaledFourteenPoint <= 18;
  }
};

// Pushes the named sheet route, waits for its answer and then for its closing transition; nullopt
// when it closed without one. The screens pass the app's sheet route; tests answer themselves.
using SheetPresenter = std::function<Task<std::optional<std::string>>(std::string route, ApprovedPhotoSheetModel sheet)>;

// Asks which finished photos go on to Text & Arrows.
Task<ApprovedPhotoChoice> showApprovedPhotoSheet(SheetPresenter presenter, int approved, int finished);

}  // namespace korvel
