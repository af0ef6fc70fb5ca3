/*
 * Gives QML the state of the sheet on which the user picks approved or all finished photos, as a
 * thin layer over ApprovedPhotoSheetModel. The two counts are the only writable properties. The
 * texts and enabled flags are asked from the model at each read and not stored here, so a single
 * changed signal is enough to refresh every binding that depends on the counts.
 */
#pragma once
// What the approve button and the "Photos for text & arrows" sheet bind to.

#include "photos/approved_photo_selection.h"
#include "photos/photo_approval_control.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class ApprovedPhotoSheetState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int approvedCount READ approvedCount WRITE setApprovedCount NOTIFY changed)
  Q_PROPERTY(int finishedCount READ finishedCount WRITE setFinishedCount NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  Q_PROPERTY(bool approvedEnabled READ approvedEnabled NOTIFY changed)
  Q_PROPERTY(bool allEnabled READ allEnabled NOTIFY changed)
  Q_PROPERTY(QString approvedExplanation READ approvedExplanation NOTIFY changed)
  Q_PROPERTY(QString allExplanation READ allExplanation NOTIFY changed)
  Q_PROPERTY(QString approvedHint READ approvedHint NOTIFY changed)
  Q_PROPERTY(QString allHint READ allHint NOTIFY changed)

 public:
  using QObject::QObject;
  int approvedCount() const { return model_.approved; }
  int finishedCount() const { return model_.finished; }
  // Passes the model's own field by reference, so set can compare, store and notify for both
  // counts.
  void setApprovedCount(int value) { set(model_.approved, value); }
  void setFinishedCount(int value) { set(model_.finished, value); }
  QString title() const { return QString::fromUtf8(ApprovedPhotoSheetModel::kTitle); }
  QString summary() const { return QString::fromStdString(model_.summary()); }
  QString detail() const { return QString::fromStdString(model_.detail()); }
  bool approvedEnabled() const { return model_.approvedEnabled(); }
  bool allEnabled() const { return model_.allEnabled(); }
  QString approvedExplanation() const { return QString::fromStdString(model_.approvedExplanation()); }
  QString allExplanation() const { return QString::fromStdString(model_.allExplanation()); }
  QString approvedHint() const { return QString::fromStdString(model_.approvedHint()); }
  QString allHint() const { return QString::fromStdString(model_.allHint()); }
  // The answer depends on the arguments alone and not on the counts, so changed plays no part; a
  // QML binding evaluates it again when the values it passes in change.
  Q_INVOKABLE bool sideBySide(double width, double scaledFourteenPoint) const {
    return ApprovedPhotoSheetModel::sideBySide(width, scaledFourteenPoint);
  }

 Q_SIGNALS:
  void changed();
  // "approved", "allFinished" or "cancelled".
  void answered(const QString& choice);

 private:
  // An equal value returns early, so writing the same count again does not refresh the bindings.
  // Negative counts are stored as 0: with 5 in the field, -2 stores 0 and emits changed.
  void set(int& field, int value) {
    if (field == value) return;
    field = std::max(0, value);
    Q_EMIT changed();
  }
  ApprovedPhotoSheetModel model_;
};

}  // namespace korvel
