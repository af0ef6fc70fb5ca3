/*
 * Supplies the repair dialog's texts, turns its input into a result map, and queues the repair of
 * one slide. fixProportions awaits that map from the host, then passes the notes, kind and
 * precision flag as a correction and the product facts as a separate argument. The lighting flag
 * selects between the two repairs, while the demo flag changes only wording.
 */
#include "review/proportion_repair.h"

#include "base/canonical_json.h"
#include "base/text_units.h"

namespace korvel {

QString repairTitle(const ProportionRepairDialog& d) {
  return d.lighting ? QStringLiteral("Match lighting & center") : QStringLiteral("Fix proportions");
}

QString repairExplanation(const ProportionRepairDialog& d) {
  // The demo's repair is a local illustration: it costs nothing, so it speaks of no paid edit.
  if (d.lighting && d.demo)
    return QStringLiteral("Relight the product to the visible scene and center the complete product. Uses this saved "
                          "image plus original identity references. Your previous version stays saved.");
  if (d.lighting)
    return QStringLiteral("Relight the product to the visible scene and center the complete product. Uses this saved "
                          "image plus original identity references, with one paid edit. Your previous version stays saved.");
  return QStringLiteral("Rebuild only this image from the original product references, checking item counts and relative "
                        "sizes. The scene may change. Your previous version stays saved.");
}

QString repairNotesHint(const ProportionRepairDialog& d) {
  if (d.lighting)
    return QStringLiteral("The label looks lit like a catalog shot, not by the scene, or the product sits too low.");
  return QStringLiteral("The case is too small, or there are three earbuds instead of two.");
}

QString repairFooter(const ProportionRepairDialog& d) {
  if (d.demo) return QStringLiteral("Demo uses a local illustration; it does not test AI proportions.");
  return QStringLiteral("One paid replacement image. Exact dimensions and counts still need your review. No automatic "
                        "retry if generation fails.");
}

QString repairConfirmLabel(const ProportionRepairDialog& d) {
  return d.demo ? QStringLiteral("Fix demo image") : QStringLiteral("Generate corrected image");
}

Json repairResult(const ProportionRepairDialog& d, const QString& notes, const QString& facts) {
  // A lighting repair ignores the facts argument and keeps the project's facts uncut; the length
  // limit applies only to facts typed for a proportion repair.
  const QString keptFacts = d.lighting ? d.productFacts : facts.left(kRepairFactsLimit);
  // Notes are cut before they are trimmed: 1205 characters that begin with ten spaces are cut to
  // 1200 and end up as at most 1190.
  return Json{{"kind", d.lighting ? "lighting" : "proportions"},
              {"notes", utf8(notes.left(kRepairNotesLimit).trimmed())},
              {"precision", !d.lighting},
              {"product_facts", utf8(keptFacts.trimmed())}};
}

Task<> fixProportions(FollowUpHost& host, Json slide, bool lighting) {
  const std::string slideId = textForm(field(slide, "id"));
  // Without an id there is nothing to queue against, so the dialog is not opened either.
  if (slideId.empty()) co_return;
  ProportionRepairDialog dialog{qtext(text(host.project(), "product_facts")), truth(host.project(), "demo"), lighting};
  auto asking = host.askRepair(std::move(dialog));
  const std::optional<Json> result = co_await std::move(asking);
  // The dialog may stay open for long, so the host is checked again here: no result, a result that
  // is not a map, or a home no longer mounted queues nothing.
  if (!result || !result->is_object() || !host.mounted()) co_return;
  const std::string notes = text(*result, "notes");
  // Empty notes are not remembered, but the repair is still queued with them.
  if (!notes.empty()) host.remember(QStringLiteral("repair_notes"), qtext(notes));
  const Json correction{{"notes", text(*result, "notes")},
                        {"precision", truth(*result, "precision")},
                        {"kind", text(*result, "kind")}};
  auto queueing = host.queue({slideId}, correction, qtext(text(*result, "product_facts")));
  co_await std::move(queueing);
}

}  // namespace korvel
