#pragma once
// Stage 3 and what follows it: the create body and its request identity, the create itself with
// its connection checks, shot planning of the saved project, starting from the user's own photos,
// the image-generation queue step, and the hand-off of a setup to the batch queue.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class CreationDraft;
class CreationStarts;
class GenerationSubmissions;

inline const QString kConnectionChangedText =
    QStringLiteral("The connection changed. Review this setup before creating it.");
inline const QString kPlanNeedsAttentionText = QStringLiteral("Shot planning needs attention.");
inline const QString kPlanReadyText =
    QStringLiteral("Your product-specific shot plan is ready. Review or edit each shot before generating.");
inline const QString kDemoSavedText = QStringLiteral("Demo project saved.");
inline const QString kReplyNotMapText = QStringLiteral("The korvel returned an unexpected reply. Your setup is kept.");
inline const QString kOwnPhotosSavedText =
    QStringLiteral("Your photos are saved. Review them, then choose Text & arrows.");

// The scene as request bodies name it: the trimmed custom text for the custom preset.
QString requestSceneLabel(const CreationSetup& setup);
// The create body, keys in their fixed order; `compositionV2` adds the version entry first.
Json createBody(const CreationSetup& setup, bool compositionV2);
// The batch body: the create body with the request id, `batch_mode` and `auto_caption`.
Json batchBody(const CreationSetup& setup, bool compositionV2);
// The text of "Queue this slideshow?".
QString batchDialogText(const CreationSetup& setup, const Json& body);
// {request_id} followed by the body's entries.
Json createRequest(const Json& body, const QString& requestId);
// The own-photo import's setup map.
Json ownPhotoSetup(const CreationSetup& setup);

struct ProjectCreation {
  Json body;          // what to send: the earlier body when only the 2.0 switch changed
  QString requestId;  // kept while the body is unchanged
  QString scope;      // the compact text of `body`
};
// The request identity of a create: the earlier id when the body equals the one last captured
// (apart from the Text & Arrows 2.0 version entry), else a new one from `newId`. No side effects.
ProjectCreation captureProjectCreation(const Json& body, const std::optional<QString>& createId,
                                       const std::optional<QString>& createScope,
                                       const std::function<QString()>& newId);

// The client's (base, fingerprint, workspace): a write waited for on one must not go to another.
struct ConnectionTriple {
  std::string base;
  std::optional<std::string> fingerprint, workspace;
  bool operator==(const ConnectionTriple&) const = default;
};
// The own-photo flow's identity: workspace, in-process handler, base (only without a handler), NAS.
struct OwnPhotoIdentity {
  std::optional<std::string> workspace;
  const void* handler = nullptr;
  std::string base;
  bool nas = false;
  bool operator==(const OwnPhotoIdentity&) const = default;
};

// What the create and its followers reach outside the creation.
class CreationRequestsPort {
 public:
  virtual ~CreationRequestsPort() = default;
  virtual ConnectionTriple connection() const = 0;
  virtual OwnPhotoIdentity ownPhotoIdentity() const = 0;
  // The Text & Arrows 2.0 switch.
  virtual bool compositionV2() const = 0;
  // Fails when a 2.0 body goes to a back end that does not declare 2.0 composition.
  virtual Task<> ensureCompositionSupport(Json body) = 0;
  virtual Task<Json> post(std::string path, Json body) = 0;
  virtual void recordProjectMilestones(const Json& project) = 0;
  // The batch queue's add; its refusals pass unchanged.
  virtual Task<> addBatch(Json body, QString name) = 0;
  // The own-photo import sheet: the created project, or none.
  virtual Task<std::optional<Json>> importOwnPhotos(Json product, Json setup, std::function<bool()> unchanged) = 0;
  virtual void requestNetworkSync() = 0;
  // The home's generation ledger; none before the load made it.
  virtual GenerationSubmissions* ledger() = 0;
};

class CreationRequests {
 public:
  CreationRequests() = default;
  CreationRequests(const CreationRequests&) = delete;
  CreationRequests& operator=(const CreationRequests&) = delete;
  ~CreationRequests() { *alive_ = false; }
  void attach(CreationHost* host, CreationDraft* draft, CreationStarts* starts, CreationRequestsPort* port) {
    host_ = host, draft_ = draft, starts_ = starts, port_ = port;
  }

  // The stage-3 forward button: the batch confirmation in batch mode, else the busy create.
  Task<> createProject();
  // Stores the setup with its request identity first where the workflow draft is kept.
  Task<> persistDraftBeforeCreate();
  Task<> planSavedProject(bool force = false);
  Task<> planScenarios(bool force);
  Task<> useOwnPhotos();
  // Starts image generation of the slides, through the ledger.
  Task<> queue(std::vector<std::string> slideIds, std::optional<Json> correction = std::nullopt,
               std::optional<QString> productFacts = std::nullopt);
  Task<> beginBatchCreation();
  Task<> submitBatch();
  Task<> confirmAndSubmitBatch();
  // A count chip: new shot ideas for that count, then the draft is saved.
  void chooseCount(int count);

 private:
  Task<> createSteps();
  Task<> batchSteps(ConnectionTriple noted, Json body, QString name);
  Task<> queueSteps(std::vector<std::string> slideIds, std::optional<Json> correction,
                    std::optional<QString> productFacts);
  void verifyConnection(const ConnectionTriple& noted) const;

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  CreationStarts* starts_ = nullptr;
  CreationRequestsPort* port_ = nullptr;
  // The own-photo sheet lives on the root's route stack and may answer after this home went.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
