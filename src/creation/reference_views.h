#pragma once
// The AI reference views dialog's rules (what it says, which rows and buttons it shows, what it
// answers) and the product facts editor's, without a window.

#include "base/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace korvel {

namespace views_text {
inline const QString kTitle = QStringLiteral("AI reference photos");
inline const QString kHeadline = QStringLiteral("AI selects matching photos automatically");
inline const QString kExplain = QStringLiteral(
    "AI checks your references against the selected product option. After saving your photo plan, use Product "
    "references → Choose references to add listing photos or device uploads. The product identity photo stays "
    "included.");
inline const QString kInspected = QStringLiteral("Reference photos inspected and saved.");
inline const QString kRunsOnSave = QStringLiteral(
    "Selection runs when you save the sequence. One billed inspection is saved and reused for this project.");
inline const QString kNoBackView = QStringLiteral(
    "No matching physical back view was selected. Other flavors and standalone nutrition graphics are not used as "
    "back labels. The shot plan can still vary placement, camera angle and useful close-ups.");
inline const QString kUseMain = QStringLiteral("Use main product photo · no AI retry");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kRetry = QStringLiteral("Retry AI selection");
inline const QString kUseAiViews = QStringLiteral("Use AI views");
inline const QString kAnalyze = QStringLiteral("Analyze photos automatically");
inline const QString kUseAutomatic = QStringLiteral("Use automatic views");
inline const QString kUsingMainLabel = QStringLiteral("Using your saved product photo…");
inline const QString kMainSelected = QStringLiteral("Main product photo selected. No AI inspection was retried.");
inline const QString kSavingLabel = QStringLiteral("Saving changes…");
inline const QString kViewsSaved = QStringLiteral(
    "Reference views saved. Regenerate a frame to apply them; existing images and approvals are preserved.");
// The product facts editor.
inline const QString kFactsTitle = QStringLiteral("Bundle contents & dimensions");
inline const QString kFactsText = QStringLiteral(
    "List the actual included pieces and quantities. Add real measurements or relative sizes only if known. These "
    "notes apply to future generations; existing images stay unchanged.");
inline const QString kFactsHint = QStringLiteral(
    "1 case + 2 earbuds (one left, one right). Include verified dimensions with units, if available.");
inline const QString kSaveDetails = QStringLiteral("Save details");
}  // namespace views_text

inline constexpr int kProductFactsLimit = 2000;

// What the dialog is opened with.
struct ReferenceViewsInputs {
  bool automatic = false;
  Json views = Json::array();
  std::optional<QString> status, error, warning;
};
// For an open project, from its record; for the creation setup, from the setup's choice.
ReferenceViewsInputs referenceViewsOfProject(const Json& project);
ReferenceViewsInputs referenceViewsOfSetup(bool autoReferenceViews);

struct ReferenceViewRow {
  QString path, title, description;
};

// The dialog's content in order, and its actions.
struct ReferenceViewsContent {
  QString state;  // "Reference photos inspected and saved." or the runs-on-save line
  bool noBackView = false;
  QString warning, error;
  std::vector<ReferenceViewRow> rows;
  bool useMain = false;  // the fallback button is offered
  QString mainLabel;
};
ReferenceViewsContent referenceViewsContent(const ReferenceViewsInputs& inputs);
QString referenceViewTitle(const Json& view);

// What the dialog answered: the main button, or the fallback to the main product photo.
enum class ReferenceViewsAnswer { automaticViews, useMain };

// The facts field: at most 2,000 characters (code points), cut at that length when pasted.
QString limitProductFacts(const QString& text);
int productFactsLength(const QString& text);

}  // namespace korvel
