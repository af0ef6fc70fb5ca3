#pragma once
// The scene stage: the grid's column rule, the scene and creative settings it edits, the hands
// switch in its two forms (the setup's, and the open saved project's) and the step that leaves
// the stage.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace korvel {

class CreationDraft;
class CreationStarts;

inline const QString kSceneBusyReason =
    QStringLiteral("Wait for the current setup operation to finish before changing scene settings.");
inline const QString kDescribeCustomFirst = QStringLiteral("Describe your custom setting first.");
inline const QString kHandsTooltip = QStringLiteral(
    "Allow occasional useful handling shots. Most photos remain hands-free. Off excludes hands, arms, people and "
    "reflections. ");
inline const QString kHandsSavedTooltipTail =
    QStringLiteral("Existing photos stay unchanged; plan new shots after switching.");

// Columns of the scene grid for a width and the platform's text scale (clamped to 1.0..1.8).
int sceneColumns(double width, double textScale);
// The width of one card for that many columns.
double sceneCardWidth(double width, int columns);

// The three photo styles, and the current one fourth when it is none of them.
QStringList photoStyleChoices(const QString& current);

// The summary under the fields: "Current: " and the scene, then its description or the custom
// text, then the trimmed constraints when any.
QStringList sceneSummary(const CreationSetup& setup);

// The footer's connection line.
QString sceneFooterStatus(bool connected, bool inProcessHandler, bool accountSignedIn);

// A slide of the project is queued or running, or planning runs.
bool projectWorkRunning(const Json& project);

struct HandsControl {
  bool value = false;
  bool enabled = true;
  QString reason;  // why it is disabled, empty when enabled
  QString tooltip, subtitle, key;
};

class CreationScenes {
 public:
  CreationScenes() = default;
  ~CreationScenes() { *alive_ = false; }
  CreationScenes(const CreationScenes&) = delete;
  CreationScenes& operator=(const CreationScenes&) = delete;
  void attach(CreationHost* host, CreationDraft* draft) {
    host_ = host;
    draft_ = draft;
  }

  void selectScene(int index);
  void setCustomScene(const QString& text);
  void setSceneConstraints(const QString& text);
  void setStyle(const QString& style);

  // The switch row; `saved` edits the open project instead of the setup.
  HandsControl handsControl(bool saved) const;
  Task<> setHands(bool saved, bool value);

  // Whether the forward control may run, and why not.
  std::optional<QString> nextSceneReason() const;
  void nextScene();

 private:
  static Task<> patchHands(CreationScenes* self, std::shared_ptr<bool> alive, bool value);

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
