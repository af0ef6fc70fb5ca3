/*
 * Holds the state behind the follow-up dialogs as objects QML can bind to. Setters cap what is
 * typed and announce it, while reasons, labels and the cost line are computed on each read from
 * the dialog record and the present fields. Where a form has a reason, its confirming method tests
 * it again before answering. The entered values stay in the form, to be read through name(),
 * answer() or result().
 */
#pragma once
// What the follow-up dialogs bind to: their texts, fields and whether the confirming button may
// close them, with its reason. Each answers once through `answered`: -1 for cancel, else the
// confirming code (1, or the picked history index of the versions dialog).

#include "review/follow_up_host.h"
#include "review/project_edits.h"
#include "review/project_growth.h"
#include "review/proportion_repair.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class FollowUpForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root")
 public:
  using QObject::QObject;
  // "Cancel", "Keep current" or a dismissal.
  void cancel() { Q_EMIT answered(-1); }

 Q_SIGNALS:
  // Shared by the writable and the derived properties, so a change to one field makes QML reread
  // the others too, such as confirmReason after a new count.
  void changed();
  // Zero is a real answer: the versions dialog sends it for history index 0. Only a negative code
  // means cancel.
  void answered(int code);
};

class RenameForm : public FollowUpForm {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root")
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString saveReason READ saveReason NOTIFY changed)
  Q_PROPERTY(int limit READ limit CONSTANT)
 public:
  // Each form says it itself: QML sees only what its own type declares.
  Q_INVOKABLE void cancel() { FollowUpForm::cancel(); }
  explicit RenameForm(QString name) : name_(std::move(name)) {}
  QString name() const { return name_; }
  // The comparison comes before the cut. One character typed past the limit differs from name_, is
  // cut back to the same text and still emits changed, which lets a bound field reread the capped
  // name.
  void setName(const QString& n) {
    if (n == name_) return;
    name_ = n.left(kProjectNameLimit);
    Q_EMIT changed();
  }
  QString saveReason() const { return renameSaveReason(name_); }
  int limit() const { return kProjectNameLimit; }
  // Tests the reason itself rather than rely on the button being disabled, so another way of
  // calling it, such as a key press, can't confirm a refused name.
  Q_INVOKABLE void save() {
    if (saveReason().isEmpty()) Q_EMIT answered(1);
  }

 private:
  QString name_;
};

// Nothing here is editable, so the properties are constant and one form serves one comparison. The
// answer is the picked index itself, which leaves no value to read back afterwards.
class VersionsForm : public FollowUpForm {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QVariantList cells READ cells CONSTANT)
  Q_PROPERTY(QString scope READ scope CONSTANT)
 public:
  // Each form says it itself: QML sees only what its own type declares.
  Q_INVOKABLE void cancel() { FollowUpForm::cancel(); }
  // `scope`: the library whose stored photos the cells show.
  VersionsForm(VersionCompareDialog dialog, QString scope) : dialog_(std::move(dialog)), scope_(std::move(scope)) {}
  QString scope() const { return scope_; }
  QString title() const { return dialog_.title; }
  QVariantList cells() const {
    QVariantList out;
    // The history index travels with its cell, so QML hands it back to use() and the cell's
    // position in the list doesn't matter.
    for (const VersionCell& c : dialog_.cells)
      out.push_back(QVariantMap{{"label", c.label}, {"asset", c.asset}, {"index", c.historyIndex}});
    return out;
  }
  // A negative index is ignored, because emitting it would read as a cancel.
  Q_INVOKABLE void use(int historyIndex) {
    if (historyIndex >= 0) Q_EMIT answered(historyIndex);
  }

 private:
  VersionCompareDialog dialog_;
  QString scope_;
};

class GrowthForm : public FollowUpForm {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root")
  Q_PROPERTY(bool freshCopy READ freshCopy CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(QVariantList ideas READ ideas CONSTANT)
  Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY changed)
  Q_PROPERTY(int count READ count WRITE setCount NOTIFY changed)
  Q_PROPERTY(QString costLine READ costLine NOTIFY changed)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
  Q_PROPERTY(QString confirmReason READ confirmReason NOTIFY changed)
 public:
  // Each form says it itself: QML sees only what its own type declares.
  Q_INVOKABLE void cancel() { FollowUpForm::cancel(); }
  explicit GrowthForm(GrowthDialog dialog) : dialog_(std::move(dialog)) {}
  bool freshCopy() const { return dialog_.freshCopy; }
  QString title() const { return growthTitle(dialog_); }
  QString explanation() const { return growthExplanation(dialog_); }
  // Rebuilt as plain maps because QML can't read Json; the order of the dialog's ideas is kept.
  QVariantList ideas() const {
    QVariantList out;
    for (const Json& idea : arr(dialog_.ideas))
      out.push_back(QVariantMap{{"title", QString::fromStdString(text(idea, "title"))},
                                {"prompt", QString::fromStdString(text(idea, "prompt"))}});
    return out;
  }
  QString prompt() const { return prompt_; }
  void setPrompt(const QString& p) {
    if (p == prompt_) return;
    prompt_ = p.left(kGrowthPromptLimit);
    Q_EMIT changed();
  }
  int count() const { return count_; }
  // Clamped before the comparison, unlike the texts: stepping past the maximum while already there
  // changes nothing and emits nothing.
  void setCount(int c) {
    c = std::clamp(c, kGrowthCountMin, kGrowthCountMax);
    if (c == count_) return;
    count_ = c;
    Q_EMIT changed();
  }
  QString costLine() const { return growthCostLine(dialog_, count_); }
  QString confirmLabel() const { return growthConfirmLabel(dialog_); }
  QString confirmReason() const { return growthConfirmReason(dialog_, prompt_); }
  Q_INVOKABLE void confirm() {
    if (confirmReason().isEmpty()) Q_EMIT answered(1);
  }
  // Takes the count and prompt as they stand at the call; the prompt is capped but not trimmed
  // here.
  GrowthAnswer answer() const { return {count_, prompt_}; }

 private:
  GrowthDialog dialog_;
  QString prompt_;
  // The starting value doesn't pass through setCount's clamp, so a change to the count limits has
  // to keep 2 within them.
  int count_ = 2;
};

class RepairForm : public FollowUpForm {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root")
  Q_PROPERTY(bool lighting READ lighting CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString explanation READ explanation CONSTANT)
  Q_PROPERTY(QString notesHint READ notesHint CONSTANT)
  Q_PROPERTY(QString footer READ footer CONSTANT)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
  Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
  Q_PROPERTY(QString facts READ facts WRITE setFacts NOTIFY changed)
 public:
  // Each form says it itself: QML sees only what its own type declares.
  Q_INVOKABLE void cancel() { FollowUpForm::cancel(); }
  // The facts are copied from the member dialog_, not from the parameter, which has been moved
  // from by then. This relies on dialog_ being declared before facts_.
  explicit RepairForm(ProportionRepairDialog dialog) : dialog_(std::move(dialog)), facts_(dialog_.productFacts) {}
  bool lighting() const { return dialog_.lighting; }
  QString title() const { return repairTitle(dialog_); }
  QString explanation() const { return repairExplanation(dialog_); }
  QString notesHint() const { return repairNotesHint(dialog_); }
  QString footer() const { return repairFooter(dialog_); }
  QString confirmLabel() const { return repairConfirmLabel(dialog_); }
  QString notes() const { return notes_; }
  void setNotes(const QString& n) {
    if (n == notes_) return;
    notes_ = n.left(kRepairNotesLimit);
    Q_EMIT changed();
  }
  QString facts() const { return facts_; }
  void setFacts(const QString& f) {
    if (f == facts_) return;
    facts_ = f.left(kRepairFactsLimit);
    Q_EMIT changed();
  }
  // No reason is tested: the repair can be confirmed with both texts empty.
  Q_INVOKABLE void confirm() { Q_EMIT answered(1); }
  Json result() const { return repairResult(dialog_, notes_, facts_); }

 private:
  ProportionRepairDialog dialog_;
  QString notes_, facts_;
};

}  // namespace korvel
