/*
 * Works out what the reference views dialog shows and keeps the product facts within their length.
 * An open project or the creation setup is first reduced to the same inputs, and the state line,
 * rows and button label follow from those alone, so both cases share one set of rules. The
 * functions keep no state between calls.
 */
#include "creation/reference_views.h"

#include "base/text_units.h"

namespace korvel {

namespace {

std::optional<QString> optionalQText(const Json& map, const char* key) {
  const Json& value = field(map, key);
  // Keeps a missing or non-text value apart from an empty string.
  if (!value.is_string()) return std::nullopt;
  return qtext(value.get<std::string>());
}

}  // namespace

ReferenceViewsInputs referenceViewsOfProject(const Json& project) {
  ReferenceViewsInputs inputs;
  inputs.automatic = truth(project, "auto_reference_views");
  inputs.views = arr(field(project, "reference_views"));
  const Json& analysis = field(project, "reference_analysis");
  inputs.status = optionalQText(analysis, "status");
  inputs.error = optionalQText(analysis, "error");
  inputs.warning = optionalQText(analysis, "warning");
  return inputs;
}

// Views stay empty and the status unset, so the content never counts as inspected and the main
// button reads "Use automatic views".
ReferenceViewsInputs referenceViewsOfSetup(bool autoReferenceViews) {
  ReferenceViewsInputs inputs;
  inputs.automatic = autoReferenceViews;
  return inputs;
}

QString referenceViewTitle(const Json& view) {
  const std::string kind = text(view, "view");
  if (kind == "front") return QStringLiteral("Front");
  if (kind == "back") return QStringLiteral("Back / nutrition label");
  if (kind == "side") return QStringLiteral("Side");
  if (kind == "top") return QStringLiteral("Top / lid");
  if (kind == "detail") return QStringLiteral("Product detail");
  if (kind == "component") return QStringLiteral("Bundle contents / individual units");
  // An unknown or missing kind also ends up with this title.
  return QStringLiteral("Identity photo");
}

ReferenceViewsContent referenceViewsContent(const ReferenceViewsInputs& in) {
  ReferenceViewsContent c;
  const bool complete = in.status == QStringLiteral("complete");
  // A complete check with automatic views switched off still shows the runs-on-save line.
  const bool inspected = complete && in.automatic;
  c.state = inspected ? views_text::kInspected : views_text::kRunsOnSave;
  bool back = false;
  // Looks at views from every source, while the rows below take only those marked "ai"; a back
  // view from elsewhere suppresses the note without getting a row.
  for (const Json& view : arr(in.views)) back = back || text(view, "view") == "back";
  c.noBackView = inspected && !back;
  const bool hasError = in.error && !in.error->isEmpty();
  if (in.warning) c.warning = *in.warning;
  if (hasError) c.error = *in.error;
  for (const Json& view : arr(in.views)) {
    if (text(view, "source") != "ai") continue;
    c.rows.push_back({qtext(text(view, "path")), referenceViewTitle(view), qtext(text(view, "description"))});
  }
  // A mismatch between the photos and the chosen option is not bypassed with the main photo.
  c.useMain = in.status == QStringLiteral("failed") &&
              !in.error.value_or(QString()).toLower().contains(QLatin1String("does not match"));
  // The order decides: an error text wins even over a complete check. A failed status without
  // error text but with one view gives "Analyze photos automatically".
  if (hasError) {
    c.mainLabel = views_text::kRetry;
  } else if (inspected) {
    c.mainLabel = views_text::kUseAiViews;
  } else if (!arr(in.views).empty()) {
    c.mainLabel = views_text::kAnalyze;
  } else {
    c.mainLabel = views_text::kUseAutomatic;
  }
  return c;
}

// Counts code points, so an emoji stored as a surrogate pair counts as one, not two.
int productFactsLength(const QString& text) { return int(text.toUcs4().size()); }

QString limitProductFacts(const QString& text) {
  const QList<uint> points = text.toUcs4();
  if (points.size() <= kProductFactsLimit) return text;
  // Cutting the code points rather than the QString cannot split a surrogate pair; 2,000 such
  // emoji are kept whole although they fill 4,000 UTF-16 units.
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kProductFactsLimit);
}

}  // namespace korvel
