#pragma once
// Editing one shot's name and photographic direction: a slide of the open project (sent as a
// PATCH of the slide) or an entry of the creation wizard's unsaved shot list (kept in the draft).

#include "base/json.h"
#include "base/task.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace korvel {

inline constexpr int kShotNameLimit = 120;
inline constexpr int kShotDirectionLimit = 2000;
inline const QString kShotEditReason = QStringLiteral("Enter both a shot name and photographic direction.");
inline const QString kShotEditNote = QStringLiteral(
    "These notes guide generation and are never added as image captions. For an existing image, regenerate the "
    "frame to apply your changes.");

// The dialog: its heading and the texts it opens with; the answer is the edited texts.
struct ShotEditDialog {
  QString heading;  // "Edit frame " + the 1-based number
  QString title, prompt;
};
struct ShotEditAnswer {
  QString title, prompt;
};

// Why "Save shot" is disabled, empty when it is enabled.
QString shotEditSaveReason(const QString& title, const QString& prompt);

class ShotEditHost {
 public:
  virtual ~ShotEditHost() = default;
  virtual const Json& project() const = 0;
  virtual const Json& wizardShots() const = 0;
  // Shows the dialog; none when it closed without "Save shot".
  virtual Task<std::optional<ShotEditAnswer>> askShotEdit(ShotEditDialog dialog) = 0;
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  virtual Task<Json> patch(std::string path, Json body) = 0;
  // Replaces the open project record (when still mounted).
  virtual void replaceProject(Json project) = 0;
  // Replaces one entry of the wizard's shot list, rebuilds and saves the draft.
  virtual void replaceWizardShot(int index, Json shot) = 0;
  // Remembers a used direction under "photo_direction".
  virtual void rememberDirection(const QString& direction) = 0;
  virtual bool mounted() const = 0;
};

// Opens the editor for the slide at `index` (saved) or the wizard's shot at `index`.
Task<> editShot(ShotEditHost& host, int index, bool saved = false);
// The saving step of a slide edit: PATCH /projects/<id>/slides/<slide id>, then the reply.
Task<> patchSlide(ShotEditHost& host, QString slideId, Json body);

}  // namespace korvel
