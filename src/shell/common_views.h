#pragma once
// The rules of the small common views: which key presses the photo editors' keyboard scope takes,
// when a stage transition replays, the status pill tones, and the editor shortcuts dialog's lines.

#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace korvel {

// ---- KorvelKeyboard ----
enum class KorvelKey { left, right, up, down, z, other };

struct KorvelKeyEvent {
  KorvelKey key = KorvelKey::other;
  bool press = true;
  bool autoRepeat = false;
  bool command = false;  // Command or Control
  bool alt = false;
  bool shift = false;
  bool inTextOrSlider = false;  // the focus lies in an editable text field or a slider
};

struct KorvelKeyAction {
  enum Kind { step, verticalStep, undo } kind;
  int delta = 0;      // -1 or +1 for the steps
  bool redo = false;  // for undo
  bool operator==(const KorvelKeyAction&) const = default;
};

struct KorvelKeyboardHandlers {
  bool enabled = true;
  bool onStep = false, onVerticalStep = false, onUndo = false;
};

// What the event does; none lets it go on to the enclosing handlers.
std::optional<KorvelKeyAction> korvelKeyAction(const KorvelKeyEvent& event, const KorvelKeyboardHandlers& handlers);

inline const QStringList kEditorShortcutLines = {QStringLiteral("← / →   Previous / next photo"),
                                                 QStringLiteral("⌘ / Ctrl + Z   Undo"),
                                                 QStringLiteral("⌘ / Ctrl + Shift + Z   Redo")};

// ---- WorkflowStageTransition ----
inline constexpr int kStageTransitionMs = 220;
// Replays only when rebuilt with another key (by value); the first build shows without motion.
class StageTransitionRule {
 public:
  // True when the content should animate from the start.
  bool rebuilt(const QVariant& stageKey);

 private:
  std::optional<QVariant> key_;
};

// ---- KorvelStatusPill ----
enum class KorvelBadgeTone { neutral, primary, success, warning };
struct ToneColours {
  QRgb fill, text, border;
};
ToneColours toneColours(KorvelBadgeTone tone);

}  // namespace korvel
