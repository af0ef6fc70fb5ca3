#pragma once
// The home's reference steps: saving a new choice of reference photos with its one AI check
// (`manageReferencePhotos`), the AI reference views of the open project or of the setup
// (`editReferenceViews`) and the project's product facts (`editProductFacts`).

#include "base/json.h"
#include "base/task.h"
#include "creation/reference_views.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

class CreationDraft;
class CreationHost;
class KorvelApi;

// What the steps show: the sheet, the dialog and the facts editor. The root view shows them on
// its route stack; tests answer them directly.
class ReferenceScreens {
 public:
  virtual ~ReferenceScreens() = default;
  // The reference sheet over `project` (a copy); the keys saved, none when closed without saving.
  virtual Task<std::optional<QStringList>> selectReferences(Json project) = 0;
  virtual Task<std::optional<ReferenceViewsAnswer>> referenceViews(ReferenceViewsInputs inputs) = 0;
  // The facts editor starting with `facts`: true for "Save details", false for "Cancel", none when
  // closed otherwise; `facts` then holds the field's text.
  virtual Task<std::optional<bool>> productFacts(std::shared_ptr<QString> facts) = 0;
};

class ReferenceSteps {
 public:
  ReferenceSteps() = default;
  ~ReferenceSteps() { *alive_ = false; }
  ReferenceSteps(const ReferenceSteps&) = delete;
  ReferenceSteps& operator=(const ReferenceSteps&) = delete;
  void attach(CreationHost* host, CreationDraft* draft, std::function<std::shared_ptr<KorvelApi>()> api,
              std::shared_ptr<ReferenceScreens> screens) {
    host_ = host;
    draft_ = draft;
    api_ = std::move(api);
    screens_ = std::move(screens);
  }

  Task<> manageReferencePhotos();
  // For the open project, or (false) for the creation setup's chosen product.
  Task<> editReferenceViews(bool forProject);
  Task<> editProductFacts();

 private:
  static Task<> manage(ReferenceSteps* self, std::shared_ptr<bool> alive);
  static Task<> views(ReferenceSteps* self, std::shared_ptr<bool> alive, bool forProject);
  static Task<> facts(ReferenceSteps* self, std::shared_ptr<bool> alive);
  static Task<> saveSelection(ReferenceSteps* self, std::shared_ptr<bool> alive, Json copy, QStringList keys);
  static Task<> useMainPhoto(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id);
  static Task<> saveAutomaticViews(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id);
  static Task<> saveFacts(ReferenceSteps* self, std::shared_ptr<bool> alive, std::string id, QString text);
  // POST /projects/<id>/references/analyze under a fresh request id, followed as planning.
  static Task<Json> analyze(std::shared_ptr<KorvelApi> api, std::string id, std::string requestId);
  bool sameProject(const std::string& id) const;
  void replaceProject(Json record);
  std::shared_ptr<KorvelApi> api() const;

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  std::function<std::shared_ptr<KorvelApi>()> api_;
  std::shared_ptr<ReferenceScreens> screens_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
