#pragma once
// The creation controllers of one home and the home as they see it (`CreationHost` over
// `HomeState`): the draft, the starts and resets, the scene stage and the creative presets.

#include "creation/create_request.h"
#include "creation/creation_draft.h"
#include "creation/creation_host.h"
#include "creation/creation_starts.h"
#include "creation/creative_presets.h"
#include "creation/desktop_discover.h"
#include "creation/desktop_scene.h"
#include "creation/product_detail.h"
#include "creation/product_shares.h"
#include "creation/reference_steps.h"
#include "shell/home_seams.h"

#include <functional>
#include <memory>

namespace korvel {

class KorvelApi;
class KorvelHome;

// The client's workspace id, else its base, "|" and its certificate fingerprint ("null" for none).
QString draftWorkspaceOf(const KorvelApi& api);

struct HomeCreationContext {
  std::function<std::shared_ptr<KorvelApi>()> api;
  std::shared_ptr<ProductFirstLayoutSettingPort> layout;
  // A question on the route stack; none answers as closed.
  std::function<Task<std::optional<int>>(CreationQuestion)> ask;
  std::function<void()> resetPageScrollAfterBuild;
  std::shared_ptr<CreativePresetsDialogs> presetDialogs;
  bool accountSignedIn = false;
  // Shared product links: where they come from and what the opening flow reaches of the shell.
  std::shared_ptr<ProductShareSource> shareInbox;
  std::shared_ptr<ProductSharePlace> sharePlace;
  // The reference sheet, the AI views dialog and the facts editor; none shows nothing.
  std::shared_ptr<ReferenceScreens> referenceScreens;
  // The own-photo import sheet: the created project, or none. None here: the sheet answers none.
  std::function<Task<std::optional<Json>>(Json product, Json setup, std::function<bool()> unchanged)> importOwnPhotos;
};

// The home's share inbox neighbour (start and dispose) over the inbox itself.
std::shared_ptr<ProductShareInboxPort> shareInboxPort(std::shared_ptr<ProductShareSource> inbox);

class HomeCreation final : public CreationHost {
 public:
  explicit HomeCreation(HomeCreationContext context);
  ~HomeCreation() override;
  void attach(KorvelHome* home);

  CreationDraft& draft() { return draft_; }
  CreationStarts& starts() { return starts_; }
  CreationScenes& scenes() { return scenes_; }
  CreativePresets& presets() { return presets_; }
  CreationDiscovery& discovery() { return discovery_; }
  CreationProduct& product() { return product_; }
  ProductShares& shares() { return shares_; }
  ReferenceSteps& references() { return references_; }
  CreationRequests& requests() { return requests_; }
  // The load's draft and presets steps over the controllers.
  std::shared_ptr<CreationDraftSteps> draftSteps();

  const CreationSetup& setup() const override;
  CreationHomeFields home() const override;
  void changeState(const std::function<void(CreationSetup&, CreationHomeFields&)>& change) override;
  bool mounted() const override;
  std::shared_ptr<PreferenceStore> preferences() const override;
  Task<> action(QString label, std::function<Task<>()> body) override;
  void notice(const QString& message) override;
  QString newId() const override;
  QString draftWorkspace() const override;
  std::optional<std::string> workspaceId() const override;
  bool inProcessHandler() const override;
  bool productFirstLayout() const override;
  Completer<bool> draftRestored() const override;
  Task<Json> get(std::string path) override;
  Task<Json> patch(std::string path, Json body) override;
  Task<std::optional<int>> ask(CreationQuestion question) override;
  void resetPageScrollAfterBuild() override;
  QString controlReason() const override;
  bool accountSignedIn() const override { return context_.accountSignedIn; }
  Task<Json> getWith(std::string path, CreationQuery query) override;
  void rememberInput(const QString& field, const QString& value) override;
  void copyText(const QString& text) override;
  void recordProjectMilestones(const Json& project) override { requestsPort_->recordProjectMilestones(project); }

 private:
  HomeCreationContext context_;
  KorvelHome* home_ = nullptr;
  CreationDraft draft_;
  CreationStarts starts_;
  CreationScenes scenes_;
  CreativePresets presets_;
  CreationDiscovery discovery_;
  CreationProduct product_;
  ProductShares shares_;
  ReferenceSteps references_;
  std::unique_ptr<CreationRequestsPort> requestsPort_;
  CreationRequests requests_;
};

}  // namespace korvel
