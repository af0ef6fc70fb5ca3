#pragma once
// The workflow's stage order and step bar, the saved draft's records (the trimmed product, the
// workflow part and the snapshot written to the preferences) and their restores.

#include "base/json.h"
#include "creation/creation_setup.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <set>

namespace korvel {

inline constexpr std::size_t kDraftProductLimit = 1048576;  // UTF-16 units of its JSON text

// [1, 2, 0, 3, 4] product-first, else [0, 1, 2, 3, 4].
std::array<int, 5> stageOrder(bool productFirst);
// The index of `stage` in the order, -1 when absent.
int stagePosition(bool productFirst, int stage);
// The header title of a stage.
QString stageTitle(int stage);

// The step bar: the current position, the seven labels and the positions a tap may go back to.
struct CreationSteps {
  int current = 0;
  QStringList labels;
  std::set<int> tappable;
};
CreationSteps creationSteps(bool productFirst, int stage, bool busy, bool hasProduct);

// A pill's texts: the tooltip, the accessibility label and value, and why it cannot be tapped.
struct StepPillTexts {
  QString tooltip, accessibleName, accessibleValue, explanation;
};
StepPillTexts stepPillTexts(const QStringList& labels, int index, int current);
// The counter chip: "2 of 7".
QString stepCounter(int current, int count);

// The product record as a draft keeps it; none unless it has a usable id and title and its text
// fits.
std::optional<Json> draftProduct(const Json& value);

// The workflow part of a saved draft, read field by field.
struct CreationWorkflowDraft {
  int stage = 1;
  Json product;  // null for none
  std::optional<QString> variant;
  bool confirmed = false;
  bool sceneChosen = false;
  bool autoReferenceViews = true;
  bool started = true;
  bool sharedProduct = false;
  QString searchText;
  QString route = QStringLiteral("Search");
  QString createId;
  QString sceneConstraints;
  std::optional<QString> createScope;
  Json supportingViews = Json::array();

  // None unless the part is version 1 of this workspace, product-first, at a stage 0 to 3.
  static std::optional<CreationWorkflowDraft> restore(const Json& part, const QString& workspace);
};

// The draft snapshot: the scene settings, and the workflow part while it is kept and no project
// is open.
Json draftSnapshot(const CreationSetup& setup, bool productFirstLayout, const QString& workspace);

}  // namespace korvel
