#pragma once
// The one next step of a batch project, at the foot of its card: resume its paused queue, open it,
// review its photos, start, check or redo its Text & Arrows plan, or review and export it. It
// decides nothing about the project: it reads the project's batch phase and its text task and
// hands every action back through callbacks. QML lays the buttons out from `buttons`.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class OverlayTask;

inline constexpr const char* kBatchSlideshowChanged = "The slideshow changed. Review its current state before retrying.";

// What a queue action button does.
enum class BatchQueueCall { resume, review, open, plan, checkPlan, retryPlan, export_ };

struct BatchQueueButton {
  std::string label;
  BatchQueueCall call;
  bool secondary = false;
};

// The buttons of a project (none, one, or the failed plan's pair).
std::vector<BatchQueueButton> batchQueueButtons(const Json& project, const OverlayTask* task, bool active);
// The card's status line in the photo-first layout.
std::string batchQueueStatus(const Json& project, const OverlayTask* task);

// The account session as the new-plan confirmation reads it.
struct BatchQueueSession {
  std::function<std::int64_t()> generation;
  std::function<bool()> signedIn;  // a token and an account id
};
// The App's account session.
BatchQueueSession cloudBatchQueueSession();

// The callbacks of the workspace. Those taking a project receive a fresh copy of it.
struct BatchQueueCallbacks {
  std::function<Task<>()> onReview;
  std::function<Task<>()> onOpen;
  std::function<Task<>()> onResume;
  // Runs a step under the workspace's busy marking and error display.
  std::function<Task<>(std::function<Task<>()> step)> act;
  std::function<Task<>(Json project)> onPlan;
  std::function<Task<>(Json project)> onCheckPlan;
  std::function<Task<>(Json project)> onReplan;
  std::function<Task<>(Json project)> onExport;
  // The new-plan question; the index of the button chosen, none when closed.
  std::function<Task<std::optional<int>>(CreationQuestion)> ask;
};

class BatchQueueActions final : public QObject {
  Q_OBJECT
  // Per button: label, key ("batch-queue-<id>-<label>") and secondary.
  Q_PROPERTY(QVariantList buttons READ buttonViews NOTIFY changed)
  Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
  // The failed plan's two buttons, shown as a pair.
  Q_PROPERTY(bool pair READ pair NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  BatchQueueActions(BatchQueueCallbacks callbacks, BatchQueueSession session = cloudBatchQueueSession(),
                    QObject* parent = nullptr);

  // The workspace sets these at every build.
  void setProject(Json project, std::shared_ptr<const OverlayTask> task, bool busy, bool active);
  const Json& project() const { return project_; }
  bool busy() const { return busy_; }
  bool active() const { return active_; }

  std::vector<BatchQueueButton> buttons() const;
  QVariantList buttonViews() const;
  QStringList labels() const;
  bool pair() const;

  // Presses button `index`; nothing while busy.
  Q_INVOKABLE void press(int index);
  Task<> run(BatchQueueCall call);
  // The new-plan confirmation: asks, then replans only when the slideshow is still the one asked
  // about; otherwise fails with kBatchSlideshowChanged.
  Task<> confirmRetry();

 Q_SIGNALS:
  void changed();

 private:
  Task<> execute(std::function<Task<>(Json project)> callback);
  Task<> acted(std::function<Task<>()> step);
  static Task<> confirmOn(QPointer<BatchQueueActions> self);

  BatchQueueCallbacks callbacks_;
  BatchQueueSession session_;
  Json project_ = Json::object();
  std::shared_ptr<const OverlayTask> task_;
  bool busy_ = false;
  bool active_ = false;
};

}  // namespace korvel
