/*
 * Shows a fixed table of steps one at a time: the getters read the entry at `step_`, while `next`
 * and `back` move that index within the table and emit `stepChanged` so that bound views read the
 * texts again. Once a result is set, `next`, `back` and `skip` do nothing.
 */
#include "dashboard/korvel_tutorial.h"

namespace korvel {

namespace {

struct TutorialStep {
  const char* heading;
  const char* body;
  const char* illustration;
  // Alpha comes first (0xAARRGGBB), as `QColor::fromRgba` reads it.
  unsigned tint;
};

// An entry beyond `kTutorialSteps` fails to compile, but a missing one compiles and leaves null
// texts.
constexpr TutorialStep kSteps[kTutorialSteps] = {
    {"Start with your product",
     "Choose a scene, find the product and check its exact variant. Your settings stay saved while you work.", "bag",
     0xFFEEE8FD},
    {"Build your story",
     "Plan your slides, then generate and review the photos. AI actions show their request details before you start.",
     "carousel", 0xFFE3F4E8},
    {"Make it ready to post",
     "Add product callouts, adjust text and arrows, then export. Copy your title, description and on-screen text from "
     "the export screen.",
     "share", 0xFFFDEBDD},
};

}  // namespace

QString KorvelTutorialDialog::stepLabel() const { return QStringLiteral("%1 of %2").arg(step_ + 1).arg(kTutorialSteps); }
QString KorvelTutorialDialog::heading() const { return QString::fromUtf8(kSteps[step_].heading); }
QString KorvelTutorialDialog::body() const { return QString::fromUtf8(kSteps[step_].body); }
QString KorvelTutorialDialog::illustration() const { return QString::fromLatin1(kSteps[step_].illustration); }
QColor KorvelTutorialDialog::tint() const { return QColor::fromRgba(kSteps[step_].tint); }

QString KorvelTutorialDialog::mainLabel() const {
  return step_ + 1 < kTutorialSteps ? QStringLiteral("Next") : QStringLiteral("Let’s create");
}

void KorvelTutorialDialog::next() {
  if (result_) return;
  if (step_ + 1 < kTutorialSteps) {
    ++step_;
    Q_EMIT stepChanged();
    return;
  }
  finish("create");
}

void KorvelTutorialDialog::back() {
  if (result_ || step_ == 0) return;
  --step_;
  Q_EMIT stepChanged();
}

void KorvelTutorialDialog::skip() {
  if (!result_) finish("skip");
}

// The result is stored before the close is requested, so code that reacts to the closing can
// already read it.
void KorvelTutorialDialog::finish(const char* result) {
  result_ = QString::fromLatin1(result);
  requestClose();
}

}  // namespace korvel
