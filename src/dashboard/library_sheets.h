#pragma once
// The view models of the library's own modal views: the full-screen photo viewer and one export's
// sheet. Each says what was chosen once its view is gone.

#include "library/modal_presenter.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace korvel {

inline constexpr const char* kPhotoViewerComponent = "KorvelPhotoViewer.qml";
inline constexpr const char* kLibraryExportSheetComponent = "KorvelExportSheet.qml";

class LibraryPhotoViewerModel final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString scope READ scope CONSTANT)
  Q_PROPERTY(QString projectId READ projectId CONSTANT)
  Q_PROPERTY(QString slide READ slide CONSTANT)

 public:
  LibraryPhotoViewerModel(QString title, QString scope, QString projectId, QString slide)
      : title_(title.isEmpty() ? QStringLiteral("Photo") : std::move(title)),
        scope_(std::move(scope)),
        projectId_(std::move(projectId)),
        slide_(std::move(slide)) {}
  QString title() const { return title_; }
  QString scope() const { return scope_; }
  QString projectId() const { return projectId_; }
  QString slide() const { return slide_; }
  bool editText() const { return editText_; }
  Q_INVOKABLE void chooseEditText() {
    editText_ = true;
    requestClose();
  }
  Q_INVOKABLE void close() { requestClose(); }

 private:
  QString title_, scope_, projectId_, slide_;
  bool editText_ = false;
};

class LibraryExportSheetModel final : public ModalViewModel {
  Q_OBJECT
  Q_PROPERTY(QString name READ name CONSTANT)
  // One map per file: file, or projectId and slide.
  Q_PROPERTY(QVariantList photos READ photos CONSTANT)
  Q_PROPERTY(QString scope READ scope CONSTANT)
  Q_PROPERTY(bool keepsFiles READ keepsFiles CONSTANT)
  Q_PROPERTY(QString noFilesNote READ noFilesNote CONSTANT)

 public:
  LibraryExportSheetModel(QString name, QVariantList photos, QString scope)
      : name_(std::move(name)), photos_(std::move(photos)), scope_(std::move(scope)) {}
  QString name() const { return name_; }
  // A record none of whose photos is a file of the library (the demo's sample) has nothing to save
  // again or remove: those two choices are not offered, and the sheet says why.
  bool keepsFiles() const {
    for (const QVariant& photo : photos_)
      if (!photo.toMap().value(QStringLiteral("file")).toString().isEmpty()) return true;
    return false;
  }
  QString noFilesNote() const {
    return keepsFiles() ? QString()
                        : QStringLiteral("This sample export of the offline demo has no saved photos. Open the "
                                         "slideshow and export it to keep copies here.");
  }
  QVariantList photos() const { return photos_; }
  QString scope() const { return scope_; }
  const std::optional<QString>& choice() const { return choice_; }
  // "save", "copy", "project" or "remove".
  Q_INVOKABLE void choose(const QString& choice) {
    choice_ = choice;
    requestClose();
  }
  Q_INVOKABLE void close() { requestClose(); }

 private:
  QString name_;
  QVariantList photos_;
  QString scope_;
  std::optional<QString> choice_;
};

}  // namespace korvel
