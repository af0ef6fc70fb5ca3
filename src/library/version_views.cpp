/*
 * Turns saved versions into the maps that the comparison dialog and the version chooser draw, and
 * waits for the user's choice. Both models build their lists once, in the constructor, and record
 * a single result before asking to be closed. compareProjectVersions and chooseProjectVersion
 * create a model, present it and read that result once the presentation has ended. The chooser can
 * open a comparison of its own, and a version chosen there becomes the chooser's result.
 */
#include "library/version_views.h"

#include "base/json_values.h"
#include "base/text_units.h"
#include "library/library_text.h"
#include "library/project_library.h"
#include "library/project_slides.h"
#include "library/version_comparison.h"

#include <QStringList>

namespace korvel {

namespace {

// A null reference reads as a JSON null with static lifetime, so the returned reference stays
// valid and callers need no null check.
const Json& projectOf(const ProjectRef& project) {
  static const Json none;
  return project ? *project : none;
}

// Counts slides that have an asset, so the number can be lower than the length of the photo strip,
// which draws each slide.
std::size_t photoCount(const Json& project) {
  std::size_t count = 0;
  for (const Json& slide : projectSlides(project))
    if (isPresent(field(slide, "asset"))) ++count;
  return count;
}

// A pair with one or more labels counts once. Removing the first of three photos that match by id
// gives 3: one is missing and two have moved.
std::size_t differingPhotos(const Json& baseline, const Json& version) {
  std::size_t count = 0;
  for (const auto& pair : versionPhotoPairs(baseline, version))
    if (!pair.differences.empty()) ++count;
  return count;
}

}  // namespace

QVariantMap versionPhoto(const Json& project, const Json* slide, const PhotoBuilder& builder, int number) {
  QVariantMap photo;
  photo[QStringLiteral("present")] = slide != nullptr;
  // Calling an empty std::function would throw, so a missing builder leaves the source empty, just
  // as a missing slide does.
  photo[QStringLiteral("source")] = slide && builder ? builder(project, *slide) : QString();
  photo[QStringLiteral("number")] = number;
  photo[QStringLiteral("emptyText")] = QStringLiteral("Not in this version");
  return photo;
}

QVariantList versionPhotoStrip(const Json& project, const PhotoBuilder& builder) {
  QVariantList photos;
  const Json& slides = projectSlides(project);
  for (std::size_t i = 0; i < slides.size(); ++i) photos.append(versionPhoto(project, &slides[i], builder, int(i + 1)));
  return photos;
}

// ---- Comparison dialog ----

VersionComparisonModel::VersionComparisonModel(ProjectRef other, ProjectRef selected, PhotoBuilder builder)
    : other_(std::move(other)), selected_(std::move(selected)) {
  // Reads the members because the parameters have been moved from; o and s refer to projects that
  // the model keeps for openOther and openSelected.
  const Json& o = projectOf(other_);
  const Json& s = projectOf(selected_);
  for (const auto& pair : versionPhotoPairs(o, s)) {
    QStringList differences;
    for (const std::string& d : pair.differences) differences.append(qtext(d));
    QVariantMap block;
    // Reads, for example, "Photo 2 · Title changed · Prompt changed".
    block[QStringLiteral("heading")] =
        qtext(pair.label()) + QStringLiteral(" · ") +
        (differences.isEmpty() ? QStringLiteral("No visible edit changes") : differences.join(QStringLiteral(" · ")));
    // The pointer leads into the pair's own copy of the slide, which lives until this loop step
    // ends. The side without a photo gets number 0.
    block[QStringLiteral("other")] = versionPhoto(o, pair.other ? &*pair.other : nullptr, builder, pair.otherNumber.value_or(0));
    block[QStringLiteral("selected")] =
        versionPhoto(s, pair.selected ? &*pair.selected : nullptr, builder, pair.selectedNumber.value_or(0));
    photoBlocks_.append(block);
  }
  for (const auto& d : projectVersionDifferences(o, s)) {
    QVariantMap entry;
    entry[QStringLiteral("label")] = qtext(d.label);
    entry[QStringLiteral("otherValue")] = qtext(d.otherValue);
    entry[QStringLiteral("selectedValue")] = qtext(d.selectedValue);
    fields_.append(entry);
  }
}

QString VersionComparisonModel::intro() const {
  return QStringLiteral(
      "Choose which saved version to open and continue editing. Both versions and their photos, drafts and settings "
      "stay saved.");
}

void VersionComparisonModel::openOther() { finish(other_); }
void VersionComparisonModel::keepBoth() { finish(std::nullopt); }
void VersionComparisonModel::openSelected() { finish(selected_); }

// The first answer wins and later calls do nothing. The result is stored before requestClose,
// because the waiting coroutine reads it as soon as the presentation ends. keepBoth leaves the
// same empty result as a dismissal.
void VersionComparisonModel::finish(std::optional<ProjectRef> result) {
  if (finished_) return;
  finished_ = true;
  result_ = std::move(result);
  requestClose();
}

Task<std::optional<ProjectRef>> compareProjectVersions(std::shared_ptr<ModalPresenter> presenter, ProjectRef other,
                                                       ProjectRef selected, PhotoBuilder photoBuilder) {
  // This frame shares ownership of the model, so the result can still be read after the dialog has
  // let go of it.
  auto model = std::make_shared<VersionComparisonModel>(std::move(other), std::move(selected), std::move(photoBuilder));
  if (!presenter) co_return std::nullopt;
  co_await presenter->present(QStringLiteral("VersionComparisonDialog.qml"), model);
  co_return model->result();
}

// ---- Version chooser ----

VersionChooserModel::VersionChooserModel(std::shared_ptr<ModalPresenter> presenter, ProjectList versions,
                                         PhotoBuilder builder)
    : presenter_(presenter), versions_(versions ? std::move(versions) : makeProjectList({})), builder_(std::move(builder)) {
  // A null list was replaced in the initializer, so versions_ can be dereferenced here, in open
  // and in compare.
  const auto& list = *versions_;
  // The conditional makes a temporary copy, and binding it to the reference keeps it alive to the
  // end of the constructor.
  const Json& baseline = list.empty() ? Json() : projectOf(list.front());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& version = projectOf(list[i]);
    // The first version is the baseline and is not compared with itself. One differing photo has
    // its own text because the verb changes as well.
    const QString difference = i == 0 ? QStringLiteral("Comparison baseline")
                                      : differingPhotos(baseline, version) == 1
                                            ? QStringLiteral("1 photo differs")
                                            : countOf(differingPhotos(baseline, version), QStringLiteral("photo")) +
                                                  QStringLiteral(" differ");
    QVariantMap card;
    card[QStringLiteral("title")] =
        truth(version, "_network_conflict") ? QStringLiteral("Preserved edit version") : QStringLiteral("Original project");
    card[QStringLiteral("subtitle")] = qtext(korvelTextForm(field(version, "name"))) + QStringLiteral(" · ") +
                                       countOf(photoCount(version), QStringLiteral("photo")) + QStringLiteral(" · ") + difference +
                                       QStringLiteral(" · ") + qtext(projectStorageLabel(version));
    card[QStringLiteral("compareEnabled")] = list.size() >= 2;
    card[QStringLiteral("photos")] = versionPhotoStrip(version, builder_);
    cards_.append(card);
  }
}

void VersionChooserModel::open(int index) {
  // An index outside the list is ignored and leaves the sheet open.
  if (index < 0 || std::size_t(index) >= versions_->size()) return;
  finish((*versions_)[std::size_t(index)]);
}

void VersionChooserModel::compare(int index) {
  const auto& list = *versions_;
  if (list.size() < 2 || index < 0 || std::size_t(index) >= list.size() || finished_) return;
  const ProjectRef& selected = list[std::size_t(index)];
  const Json& id = field(projectOf(selected), "id");
  ProjectRef other;
  // Takes the first version with a different id. With distinct ids a, b, c, comparing c takes a,
  // and comparing a takes b. If all share one id, other stays null and nothing opens.
  for (const ProjectRef& version : list) {
    if (!korvelValuesEqual(field(projectOf(version), "id"), id)) {
      other = version;
      break;
    }
  }
  auto presenter = presenter_.lock();
  if (!other || !presenter) return;
  // The model must already be owned by a shared_ptr: otherwise weak_from_this() is empty and the
  // choice made in the dialog would be lost.
  runComparison(weak_from_this(), std::move(presenter), std::move(other), selected, builder_);
}

Task<> VersionChooserModel::runComparison(std::weak_ptr<VersionChooserModel> self, std::shared_ptr<ModalPresenter> presenter,
                                          ProjectRef other, ProjectRef selected, PhotoBuilder builder) {
  const std::optional<ProjectRef> chosen =
      co_await compareProjectVersions(std::move(presenter), std::move(other), std::move(selected), std::move(builder));
  // Only a weak pointer is held across the wait, so an open comparison does not keep the chooser
  // alive. The choice is dropped if the chooser is gone or no longer shown, or if the user picked
  // neither version.
  auto model = self.lock();
  if (!model || !chosen || !model->shown()) co_return;
  model->finish(*chosen);
}

void VersionChooserModel::finish(ProjectRef chosen) {
  if (finished_) return;
  finished_ = true;
  result_ = std::move(chosen);
  requestClose();
}

Task<std::optional<ProjectRef>> chooseProjectVersion(std::shared_ptr<ModalPresenter> presenter, ProjectList versions,
                                                     PhotoBuilder thumbnail) {
  // The model holds the presenter weakly, so the pointer in this frame is the one that keeps it
  // alive while the sheet is open.
  auto model = std::make_shared<VersionChooserModel>(presenter, std::move(versions), std::move(thumbnail));
  if (!presenter) co_return std::nullopt;
  co_await presenter->present(QStringLiteral("VersionChooserSheet.qml"), model);
  co_return model->result();
}

}  // namespace korvel
