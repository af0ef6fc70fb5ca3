/*
 * Holds the state behind the export chooser: which slides are picked, whether text & arrows go
 * along, and whether a choice has already been handed over. The constructor fixes the slide list
 * and picks the exportable slides; after that the view reads derived texts, flags and rows, and
 * calls back to change the selection or the switch. Such changes emit changed(), which makes the
 * view read again. finish turns the state into an ExportChoice, which goes either to the callback
 * or into result_, followed by a pop request.
 */
#include "export/export_dialog.h"

#include "overlay/model/export_images.h"
#include "overlay/model/photo_callout.h"
#include "overlay/model/slide_overlay.h"

#include <QVariantMap>

#include <cstdio>

namespace korvel {

namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Turns a zero-based index into a number of at least two digits: 0 gives "01", 9 gives "10" and 99
// gives "100".
std::string position(std::size_t index) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02zu", index + 1);
  return buffer;
}

bool generating(const Json& slide) {
  const std::string status = text(slide, "status");
  return status == "queued" || status == "running";
}

}  // namespace

bool slideHasTextAndArrows(const Json& slide) {
  if (displayAsset(slide) != optionalText(slide, "asset")) return true;
  return !currentOverlayDraft(slide).is_null();
}

ExportDialog::ExportDialog(ExportDialogConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {
  // Anything but an array becomes an empty one, so the loops, the indexing in rows and rowCount
  // can rely on an array.
  if (!config_.slides.is_array()) config_.slides = Json::array();
  for (const Json& slide : config_.slides) {
    // Worked out once, as the property is CONSTANT; a single slide with text & arrows is enough to
    // show the switch.
    if (slideHasTextAndArrows(slide)) switchShown_ = true;
    if (canExportSlide(slide)) selected_.insert(text(slide, "id"));
  }
}

QString ExportDialog::title() const { return config_.sheet ? q("Review & export") : q("Export & post"); }
QString ExportDialog::intro() const { return q("Choose any finished images. Approval is optional."); }
QString ExportDialog::switchTitle() const { return q("Include text & arrows"); }
QString ExportDialog::switchSubtitle() const {
  return q("Includes your latest saved drafts. Turn off for original photos.");
}

void ExportDialog::setIncludeOverlays(bool on) {
  // An unchanged value emits nothing, so a view that writes back what it has just read sets off no
  // further update.
  if (finishing_ || on == includeOverlays_) return;
  includeOverlays_ = on;
  Q_EMIT changed();
}

QString ExportDialog::countText() const { return QString::number(selected_.size()) + q(" selected"); }
QString ExportDialog::emptyHint() const {
  return selected_.empty() ? q("Select an image below to enable export.") : QString();
}

std::size_t ExportDialog::exportableCount() const {
  std::size_t n = 0;
  for (const Json& slide : config_.slides)
    if (canExportSlide(slide)) ++n;
  return n;
}

// The counts can be compared because only ids of exportable slides enter the set: 2 selected of 3
// exportable enables the action, 3 of 3 disables it.
bool ExportDialog::selectAllEnabled() const { return !finishing_ && selected_.size() != exportableCount(); }
QString ExportDialog::selectAllReason() const { return q("All finished images are already selected."); }
bool ExportDialog::clearEnabled() const { return !finishing_ && !selected_.empty(); }
QString ExportDialog::clearReason() const { return q("No images are selected to clear."); }
bool ExportDialog::saveEnabled() const { return !finishing_ && !selected_.empty(); }
QString ExportDialog::saveReason() const { return q("Select at least one finished image to export."); }
QString ExportDialog::saveLabel() const { return q("Save to folder"); }

QVariantList ExportDialog::rows() const {
  QVariantList out;
  for (std::size_t i = 0; i < config_.slides.size(); ++i) {
    const Json& slide = config_.slides[i];
    const std::string id = text(slide, "id");
    const bool exportable = canExportSlide(slide);
    QVariantMap row;
    row["key"] = QString::fromStdString("export-" + id);
    row["id"] = QString::fromStdString(id);
    row["title"] = QString::fromStdString(position(i) + "  " + text(slide, "title"));
    row["checked"] = selected_.count(id) > 0;
    row["enabled"] = exportable && !finishing_;
    row["reason"] = exportable ? QString() : saveReason();
    QString subtitle;
    if (exportable) {
      // A draft that will be included comes before approval: an approved slide with a current
      // draft reads "Approved" only once the switch is off.
      if (includeOverlays_ && !currentOverlayDraft(slide).is_null()) {
        subtitle = q("Latest text & arrows will be included");
      } else if (truth(slide, "approved")) {
        subtitle = q("Approved");
      } else {
        subtitle = q("Not approved \u00b7 ready to export");
      }
    } else {
      subtitle = generating(slide) ? q("Still generating") : q("No image yet");
    }
    row["subtitle"] = subtitle;
    row["thumbnail"] = exportable;
    QString source;
    QString layers;
    if (exportable) {
      const auto image = [this](const std::optional<std::string>& asset) {
        return config_.imageBuilder && asset ? config_.imageBuilder(*asset) : QString();
      };
      // With the switch on and callouts present, source is the slide's own asset and layers lists
      // the callouts as JSON. Otherwise layers stays empty and displayAsset picks the source.
      const auto callouts = includeOverlays_ ? currentPreviewCallouts(slide) : std::nullopt;
      if (callouts) {
        Json list = Json::array();
        for (const PhotoCallout& callout : *callouts) list.push_back(callout.toJson());
        source = image(optionalText(slide, "asset"));
        layers = QString::fromStdString(writeJson(list));
      } else {
        source = image(displayAsset(slide, !includeOverlays_));
      }
    }
    row["source"] = source;
    row["layers"] = layers;
    out.append(row);
  }
  return out;
}

std::vector<std::string> ExportDialog::selectedIds() const {
  std::vector<std::string> ids;
  // Walks the slides, not the set, because the set sorts by id: slides "b", "a" must come out as
  // b, a.
  for (const Json& slide : config_.slides) {
    const std::string id = text(slide, "id");
    if (selected_.count(id)) ids.push_back(id);
  }
  return ids;
}

void ExportDialog::toggle(const QString& qid) {
  if (finishing_) return;
  const std::string id = qid.toStdString();
  for (const Json& slide : config_.slides) {
    if (text(slide, "id") != id) continue;
    if (!canExportSlide(slide)) return;
    // erase answers how many ids it removed, so 0 means the id was not selected and is added now.
    if (!selected_.erase(id)) selected_.insert(id);
    Q_EMIT changed();
    return;
  }
}

void ExportDialog::selectAll() {
  if (!selectAllEnabled()) return;
  for (const Json& slide : config_.slides)
    if (canExportSlide(slide)) selected_.insert(text(slide, "id"));
  Q_EMIT changed();
}

void ExportDialog::clearSelection() {
  if (!clearEnabled()) return;
  selected_.clear();
  Q_EMIT changed();
}

void ExportDialog::close() {
  if (finishing_) return;
  Q_EMIT popRequested();
}

void ExportDialog::finish(ExportDestination destination) {
  if (finishing_ || selected_.empty()) return;
  ExportChoice choice{selectedIds(), destination, includeOverlays_, nullptr};
  if (!config_.onChoose) {
    // Stored before the signal, so whoever handles the pop can already read result().
    result_ = std::move(choice);
    Q_EMIT popRequested();
    return;
  }
  // Set and announced before the callback runs, so the view is locked by then and a second finish
  // is refused. Nothing in this class sets it back to false.
  finishing_ = true;
  Q_EMIT changed();
  config_.onChoose(std::move(choice));
}

}  // namespace korvel
