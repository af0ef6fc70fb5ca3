/*
 * QObject adapters that share one pattern: their changing properties name a single changed()
 * signal, and the getters work out their value when QML reads it. The scene page and presets
 * models borrow pointers through attach(), and refresh() tells them that the data behind those
 * pointers moved on. The step bar, the question and the name form hold values that C++ pushes in
 * instead. User input leaves as calls on the borrowed objects or as signals such as tapped(),
 * answered() and finished().
 */
#pragma once
// What the creation's QML binds to: the step bar, the scene page and the creative presets
// dialogs. The decisions live in src/creation/; these objects only expose them.

#include "creation/creation_workflow.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace korvel {

// Declarations are enough because this header only holds pointers to them; the .cpp includes the
// definitions.
class CreationHost;
class CreationScenes;
class CreativePresets;

// Shows a snapshot and does not follow the workflow, so setSteps() has to be called after each
// change of step. A tap does not move the bar: it goes out as tapped(), and the receiver decides.
class CreationStepsView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QStringList labels READ labels NOTIFY changed)
  Q_PROPERTY(int current READ current NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(bool tapHandler READ tapHandler NOTIFY changed)

 public:
  using QObject::QObject;
  // The argument defaults to true while the member starts false, so a bar that was never given
  // steps accepts no taps.
  void setSteps(CreationSteps steps, bool tapHandler = true);
  QStringList labels() const { return steps_.labels; }
  int current() const { return steps_.current; }
  QString counter() const { return stepCounter(steps_.current, int(steps_.labels.size())); }
  bool tapHandler() const { return tapHandler_; }
  // Membership in the set is the whole test, so a negative index or one past the last step is
  // simply not found.
  Q_INVOKABLE bool tappable(int index) const { return tapHandler_ && steps_.tappable.count(index) > 0; }
  // A QML binding that only calls one of these four methods is not evaluated again on changed(),
  // because method calls carry no NOTIFY. It also has to read a property such as current or
  // labels.
  Q_INVOKABLE QString tooltip(int index) const { return texts(index).tooltip; }
  Q_INVOKABLE QString accessibleName(int index) const { return texts(index).accessibleName; }
  Q_INVOKABLE QString accessibleValue(int index) const { return texts(index).accessibleValue; }
  Q_INVOKABLE QString explanation(int index) const { return texts(index).explanation; }
  Q_INVOKABLE void tap(int index);

 Q_SIGNALS:
  void changed();
  void tapped(int index);

 private:
  // Worked out anew at each call from the present labels and step, so there is no stored text to
  // keep in step with setSteps().
  StepPillTexts texts(int index) const { return stepPillTexts(steps_.labels, index, steps_.current); }
  CreationSteps steps_;
  bool tapHandler_ = false;
};

// The open settings flag is the only page state kept here. The scene, texts, style and presets are
// read through the host, and the hands switch through scenes_, so two models attached to the same
// objects show the same values.
class DesktopScenePageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(QString busyReason READ busyReason CONSTANT)
  Q_PROPERTY(QString customScene READ customScene NOTIFY changed)
  Q_PROPERTY(QString sceneConstraints READ sceneConstraints NOTIFY changed)
  Q_PROPERTY(bool customSelected READ customSelected NOTIFY changed)
  Q_PROPERTY(QStringList summary READ summary NOTIFY changed)
  Q_PROPERTY(QStringList styles READ styles NOTIFY changed)
  Q_PROPERTY(QString style READ style NOTIFY changed)
  Q_PROPERTY(bool handsValue READ handsValue NOTIFY changed)
  Q_PROPERTY(bool handsEnabled READ handsEnabled NOTIFY changed)
  Q_PROPERTY(QString handsReason READ handsReason NOTIFY changed)
  Q_PROPERTY(QString handsTooltip READ handsTooltip NOTIFY changed)
  Q_PROPERTY(QString handsSubtitle READ handsSubtitle NOTIFY changed)
  Q_PROPERTY(QString handsKey READ handsKey NOTIFY changed)
  Q_PROPERTY(QString presetsText READ presetsText NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  Q_PROPERTY(QString footerStatus READ footerStatus NOTIFY changed)
  Q_PROPERTY(bool settingsOpen READ settingsOpen WRITE setSettingsOpen NOTIFY changed)

 public:
  using QObject::QObject;
  void attach(CreationHost* host, CreationScenes* scenes, CreativePresets* presets);
  // The home changed: every binding reads again.
  void refresh() { Q_EMIT changed(); }

  QVariantList cards() const;
  // The cards from `from` up to `to` (negative or past the end: to the end), for a grid made in parts.
  Q_INVOKABLE QVariantList cardsBetween(int from, int to) const;
  int selected() const;
  bool enabled() const;
  QString busyReason() const;
  QString customScene() const;
  QString sceneConstraints() const;
  bool customSelected() const;
  QStringList summary() const;
  QStringList styles() const;
  QString style() const;
  bool handsValue() const;
  bool handsEnabled() const;
  QString handsReason() const;
  QString handsTooltip() const;
  QString handsSubtitle() const;
  QString handsKey() const;
  QString presetsText() const;
  QString controlReason() const;
  bool connected() const;
  QString footerStatus() const;
  bool settingsOpen() const { return settingsOpen_; }
  void setSettingsOpen(bool open);

  // The width and text scale come in as arguments and are not kept, so a QML binding that passes
  // its own width follows a resize without changed().
  Q_INVOKABLE int columns(double width, double textScale) const;
  Q_INVOKABLE double cardWidth(double width, double textScale) const;
  Q_INVOKABLE void select(int index);
  Q_INVOKABLE void setCustom(const QString& text);
  Q_INVOKABLE void setConstraints(const QString& text);
  Q_INVOKABLE void chooseStyle(const QString& style);
  Q_INVOKABLE void setHands(bool value);
  Q_INVOKABLE void openPresets();

 Q_SIGNALS:
  void changed();

 private:
  // Borrowed and never deleted here, so the owner has to keep them alive while QML can still read
  // this model. Null until attach().
  CreationHost* host_ = nullptr;
  CreationScenes* scenes_ = nullptr;
  CreativePresets* presets_ = nullptr;
  bool settingsOpen_ = false;
};

// Rows are read from the host while deletions go to presets_, so both have to be attached for a
// removal to work and then show.
class CreativePresetsDialogModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText CONSTANT)

 public:
  using QObject::QObject;
  void attach(CreationHost* host, CreativePresets* presets);
  void refresh() { Q_EMIT changed(); }
  QVariantList rows() const;
  QString emptyText() const;
  // Takes the name that rows() gave out rather than a row number, which could point at another
  // preset once the list has changed.
  Q_INVOKABLE void remove(const QString& name);

 Q_SIGNALS:
  void changed();

 private:
  CreationHost* host_ = nullptr;
  CreativePresets* presets_ = nullptr;
};

// A question's dialog on the route stack: its texts, and the button chosen.
class CreationQuestionRoute : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
  Q_PROPERTY(int emphasised READ emphasised CONSTANT)
  Q_PROPERTY(QStringList keys READ keys CONSTANT)

 public:
  explicit CreationQuestionRoute(QObject* parent = nullptr) : QObject(parent) {}
  // Has to be called before QML binds to the route: the properties are CONSTANT and have no
  // NOTIFY, so texts set later would not reach a binding that was already evaluated.
  void setQuestion(QString title, QString text, QStringList buttons, int emphasised, QStringList keys = {}) {
    title_ = std::move(title);
    text_ = std::move(text);
    buttons_ = std::move(buttons);
    emphasised_ = emphasised;
    keys_ = std::move(keys);
  }
  QStringList keys() const { return keys_; }
  QString title() const { return title_; }
  QString text() const { return text_; }
  QStringList buttons() const { return buttons_; }
  int emphasised() const { return emphasised_; }
  // Passes the index on as it came; its meaning is the place in buttons(), and the receiver of
  // answered() acts on it.
  Q_INVOKABLE void answer(int index) { Q_EMIT answered(index); }

 Q_SIGNALS:
  void answered(int index);

 private:
  QString title_, text_;
  QStringList buttons_;
  // -1 is no button's index, so no button is emphasised until a question is set.
  int emphasised_ = -1;
  QStringList keys_;
};

// A creation dialog's route (the presets list, the preset's name): the dialog finishes it with
// its result, and the route pops with that.
class CreationDialogRoute : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the route that shows the dialog")

 public:
  explicit CreationDialogRoute(QObject* parent = nullptr) : QObject(parent) {}
  // A QVariant lets dialogs with different kinds of result share this one route type. Popping is
  // left to whoever listens to finished().
  Q_INVOKABLE void finish(const QVariant& result) { Q_EMIT finished(result); }

 Q_SIGNALS:
  void finished(const QVariant& result);
};

// The name field of "Save creative preset": at most 60 units, "Save preset" only with a name.
class SavePresetForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
  Q_PROPERTY(QString reason READ reason NOTIFY changed)
  Q_PROPERTY(int limit READ limit CONSTANT)

 public:
  using QObject::QObject;
  QString name() const { return name_; }
  void setName(const QString& name);
  bool canSave() const;
  QString reason() const;
  int limit() const;
  // While a busy action runs, the workflow's reason.
  void setBusyReason(const QString& reason);

 Q_SIGNALS:
  void changed();

 private:
  // Written only by setName(), so it is already cut to the limit whenever it is read.
  QString name_;
  // Empty means that no busy action runs. It blocks saving but not typing, since setName() does
  // not look at it.
  QString busyReason_;
};

}  // namespace korvel
