#pragma once
// The rules of the small common views: when a stage transition replays and the status pill tones
// (the editor shortcuts dialog is views/editor_shortcuts.h).

#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace korvel {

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
