#pragma once
// What the review's follow-up steps (renaming, moving, restoring, pausing, growing, repairing,
// recovering an image request) reach of the home: the open project, the busy step, one request
// to the home's client, the dialogs (as questions whose answers are values), the remembered
// inputs, the progress lease of a preparation and the creation's image queue and ledger.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// "Compare <title>": the current photo first, then the earlier versions, newest first.
struct VersionCell {
  QString label;  // "Current photo" or "Earlier version <i + 1>"
  QString asset;
  int historyIndex = -1;  // -1 for the current photo
};
struct VersionCompareDialog {
  QString title;
  std::vector<VersionCell> cells;
};

// "Add more photos" or "Regenerate as new project".
struct GrowthDialog {
  bool freshCopy = false;
  bool demo = false;
  int slideCount = 0;
  Json ideas = Json::array();  // three {title, prompt}
};
struct GrowthAnswer {
  int count = 2;
  QString prompt;
};

// The repair dialog's inputs; its answer is the result map {kind, notes, precision, product_facts}.
struct ProportionRepairDialog {
  QString productFacts;
  bool demo = false;
  bool lighting = false;
};

class FollowUpHost {
 public:
  virtual ~FollowUpHost() = default;
  virtual const Json& project() const = 0;
  virtual bool mounted() const = 0;
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  // One request to the home's client; the reply as it came.
  virtual Task<Json> send(std::string method, std::string path, Json body) = 0;
  // Replaces the open project record, in one state change.
  virtual void replaceProject(Json project) = 0;
  virtual void notice(const QString& message) = 0;
  // A question with its buttons: the index of the button, none when dismissed.
  virtual Task<std::optional<int>> ask(CreationQuestion question) = 0;
  // "Name this project": the edited text, none for "Cancel".
  virtual Task<std::optional<QString>> askName(QString current) = 0;
  // The picked history index, none for "Keep current".
  virtual Task<std::optional<int>> askVersion(VersionCompareDialog dialog) = 0;
  virtual Task<std::optional<GrowthAnswer>> askGrowth(GrowthDialog dialog) = 0;
  virtual Task<std::optional<Json>> askRepair(ProportionRepairDialog dialog) = 0;
  virtual void remember(QString field, QString value) = 0;
  // Runs the planning or copying request under a background lease; `ready` marks the progress.
  virtual Task<Json> followPreparation(Json project, std::int64_t count, std::string label,
                                       std::function<Task<Json>()> request, std::function<bool(const Json&)> ready) = 0;
  // The creation's image step for these slides.
  virtual Task<> queue(std::vector<std::string> slideIds, std::optional<Json> correction,
                       std::optional<QString> productFacts) = 0;
  // The ledger of image requests.
  virtual Task<Json> recoverGeneration(QString projectId) = 0;
  virtual Task<> forgetGeneration(QString projectId) = 0;
  virtual void clearGenerationRequestId() = 0;
  virtual QString newId() const = 0;
  virtual bool busy() const = 0;
};

}  // namespace korvel
