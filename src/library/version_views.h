#pragma once
// The view models of the version chooser sheet and the comparison dialog, and the functions that open
// them. Photos are drawn by the caller's photo builder: it gives the image source of a slide of a
// project (an empty text draws a plain tile).

#include "base/json.h"
#include "base/task.h"
#include "library/modal_presenter.h"
#include "library/project_list.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

using PhotoBuilder = std::function<QString(const Json& project, const Json& slide)>;

// One photo of a version as the views draw it: {source, present, number}; without a slide, present is
// false and the view shows "Not in this version".
QVariantMap versionPhoto(const Json& project, const Json* slide, const PhotoBuilder& builder, int number = 0);
// The strip of a version: one photo per slide, numbered from 1.
QVariantList versionPhotoStrip(const Json& project, const PhotoBuilder& builder);

class VersionComparisonModel final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString intro READ intro CONSTANT)
  Q_PROPERTY(int contentWidth READ contentWidth CONSTANT)
  Q_PROPERTY(QVariantList photoBlocks READ photoBlocks CONSTANT)
  Q_PROPERTY(QVariantList fields READ fields CONSTANT)
  Q_PROPERTY(QString otherCaption READ otherCaption CONSTANT)
  Q_PROPERTY(QString selectedCaption READ selectedCaption CONSTANT)
  Q_PROPERTY(QString openOtherLabel READ openOtherLabel CONSTANT)
  Q_PROPERTY(QString keepBothLabel READ keepBothLabel CONSTANT)
  Q_PROPERTY(QString openSelectedLabel READ openSelectedLabel CONSTANT)

 public:
  VersionComparisonModel(ProjectRef other, ProjectRef selected, PhotoBuilder builder);

  QString title() const { return QStringLiteral("Compare saved versions"); }
  QString intro() const;
  int contentWidth() const { return 760; }
  // {heading, other: photo, selected: photo} per photo pair, in order.
  QVariantList photoBlocks() const { return photoBlocks_; }
  // {label, otherValue, selectedValue} per field difference.
  QVariantList fields() const { return fields_; }
  QString otherCaption() const { return QStringLiteral("Other saved version"); }
  QString selectedCaption() const { return QStringLiteral("Selected version"); }
  QString openOtherLabel() const { return QStringLiteral("Open other version"); }
  QString keepBothLabel() const { return QStringLiteral("Keep both"); }
  QString openSelectedLabel() const { return QStringLiteral("Open this version"); }

  // The two value cards stand side by side from 540 wide, stacked below.
  Q_INVOKABLE bool sideBySide(qreal width) const { return width >= 540; }

  Q_INVOKABLE void openOther();
  Q_INVOKABLE void keepBoth();
  Q_INVOKABLE void openSelected();

  // The version to open, or none (keep both, or dismissed).
  const std::optional<ProjectRef>& result() const { return result_; }

 private:
  void finish(std::optional<ProjectRef> result);

  ProjectRef other_, selected_;
  QVariantList photoBlocks_, fields_;
  std::optional<ProjectRef> result_;
  bool finished_ = false;
};

class VersionChooserModel final : public ModalViewModel, public std::enable_shared_from_this<VersionChooserModel> {
  Q_OBJECT
  Q_PROPERTY(QString heading READ heading CONSTANT)
  Q_PROPERTY(qreal heightFraction READ heightFraction CONSTANT)
  Q_PROPERTY(QVariantList cards READ cards CONSTANT)
  Q_PROPERTY(QString compareLabel READ compareLabel CONSTANT)
  Q_PROPERTY(QString openLabel READ openLabel CONSTANT)

 public:
  VersionChooserModel(std::shared_ptr<ModalPresenter> presenter, ProjectList versions, PhotoBuilder builder);

  QString heading() const { return QStringLiteral("Saved versions · all edits preserved"); }
  qreal heightFraction() const { return 0.65; }
  // {title, subtitle, compareEnabled, photos} per version, in the given order.
  QVariantList cards() const { return cards_; }
  QString compareLabel() const { return QStringLiteral("Compare"); }
  QString openLabel() const { return QStringLiteral("Open version"); }

  // Closes the sheet with this version.
  Q_INVOKABLE void open(int index);
  // Opens the comparison of this version with the first other one; a version chosen there closes the
  // sheet with it while the sheet is still shown. The model must be held by a shared_ptr.
  Q_INVOKABLE void compare(int index);

  const std::optional<ProjectRef>& result() const { return result_; }

 private:
  static Task<> runComparison(std::weak_ptr<VersionChooserModel> self, std::shared_ptr<ModalPresenter> presenter,
                              ProjectRef other, ProjectRef selected, PhotoBuilder builder);
  void finish(ProjectRef chosen);

  std::weak_ptr<ModalPresenter> presenter_;
  ProjectList versions_;
  PhotoBuilder builder_;
  QVariantList cards_;
  std::optional<ProjectRef> result_;
  bool finished_ = false;
};

// The version sheet over a group of versions (best first: the first is the comparison baseline).
// Completes with the chosen version, or none when the sheet is dismissed.
Task<std::optional<ProjectRef>> chooseProjectVersion(std::shared_ptr<ModalPresenter> presenter, ProjectList versions,
                                                     PhotoBuilder thumbnail);

// The comparison dialog of the other saved version against the selected one. Completes with the version
// to open, or none when the user keeps both or dismisses it.
Task<std::optional<ProjectRef>> compareProjectVersions(std::shared_ptr<ModalPresenter> presenter, ProjectRef other,
                                                       ProjectRef selected, PhotoBuilder photoBuilder);

}  // namespace korvel
