#pragma once
// What the shot editor dialog binds to: the heading, both texts and whether "Save shot" may close
// it, with its reason; the answer goes back through `answer`.

#include "review/shot_edits.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class ShotEditForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString heading READ heading CONSTANT)
  Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
  Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString saveReason READ saveReason NOTIFY changed)
  Q_PROPERTY(QString note READ note CONSTANT)
  Q_PROPERTY(int titleLimit READ titleLimit CONSTANT)
  Q_PROPERTY(int promptLimit READ promptLimit CONSTANT)

 public:
  explicit ShotEditForm(QObject* parent = nullptr) : QObject(parent) {}
  void open(const ShotEditDialog& dialog) {
    heading_ = dialog.heading;
    title_ = dialog.title;
    prompt_ = dialog.prompt;
  }
  QString heading() const { return heading_; }
  QString title() const { return title_; }
  QString prompt() const { return prompt_; }
  void setTitle(const QString& t) {
    if (t == title_) return;
    title_ = t.left(kShotNameLimit);
    Q_EMIT changed();
  }
  void setPrompt(const QString& p) {
    if (p == prompt_) return;
    prompt_ = p.left(kShotDirectionLimit);
    Q_EMIT changed();
  }
  bool canSave() const { return saveReason().isEmpty(); }
  QString saveReason() const { return shotEditSaveReason(title_, prompt_); }
  QString note() const { return kShotEditNote; }
  int titleLimit() const { return kShotNameLimit; }
  int promptLimit() const { return kShotDirectionLimit; }
  // True: "Save shot" (only while it may save); false: "Cancel".
  Q_INVOKABLE void answer(bool save) {
    if (save && !canSave()) return;
    Q_EMIT answered(save);
  }

 Q_SIGNALS:
  void changed();
  void answered(bool saved);

 private:
  QString heading_, title_, prompt_;
};

}  // namespace korvel
