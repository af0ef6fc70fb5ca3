#pragma once
// The editing state of one photo's callout layers, shared by both full-screen editors: a
// working copy with selection and tool, an undo and redo history of snapshots, a debounced,
// serialised draft autosave through the host, the final save, closing and stepping to a
// neighbouring photo, and direct manipulation on the photo (press, drag, handles, adding).
//
// The draft chain and the layers it stores live in a shared core, so a draft being stored when
// the editor goes away ends safely; its messages show only while the editor is open.

#include "base/clock.h"
#include "base/platform/app_lifecycle.h"
#include "base/task.h"
#include "editors/arrow_handles.h"
#include "editors/editor_surroundings.h"
#include "editors/photo_editor_tag.h"
#include "overlay/model/photo_callout.h"

#include <QByteArray>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class OverlayRenderPreparation;

using CalloutList = std::vector<PhotoCallout>;

// The error's sentence as it goes inside a message that goes on with ". ": without its own
// final full stop.
std::string editorErrorText(std::exception_ptr error);

struct CalloutEditorInputs {
  QByteArray photoBytes;
  std::optional<PhotoEditorTag> photoTag;
  bool fromPhotoReview = false;
  // Parsed by the host with empty texts allowed; copied, never changed.
  CalloutList layers;
  bool sourceChanged = false;
  bool calloutIdentity = false;
  std::optional<std::string> photoLabel;
  std::optional<std::string> previousTitle;
  std::optional<std::string> nextTitle;
  std::function<Task<>(CalloutList)> onDraft;
  std::function<Task<>(CalloutList)> onSave;
  std::function<Task<>(int)> onPhotoStep;

  std::shared_ptr<EditorSurroundings> surroundings;  // null: no toasts, no route
  Clock* clock = nullptr;                              // null: the process's clock
  AppLifecycle* lifecycle = nullptr;                   // null: the process's
  OverlayRenderPreparation* renderPreparation = nullptr;  // null: the process's
};

// Where an editor over this core differs from the classic one. The defaults are the classic
// editor's behaviour.
struct CalloutEditorOptions {
  // Each flush sends one step: the layers taken at the call through the onDraft of that moment,
  // and a result of an earlier photo generation never marks the present one stored. Without it
  // a flush repeats until the latest revision is stored.
  bool flushOnce = false;
  // A save that saw an edit during its run keeps the editor open and dirty.
  bool saveKeepsLateEdits = false;
  // How near a press must come to an unselected arrow to take it.
  double arrowReach = kArrowReach;
  // flushDraft, save and close run this first (typed text that is not yet in a callout).
  std::function<void()> beforeStore;
  std::function<void()> beforeSelect;
  std::function<void()> historyRestored;
  // After add selected the new callout.
  std::function<void(bool withArrow)> added;
  // Asked after a save that saw no late edit: true keeps the editor open and dirty.
  std::function<bool()> keepOpenAfterSave;
  // A tap on a handle chose the text under it.
  std::function<void()> handleTappedText;
  // A handle or the arrow gutter took hold of the arrow, and any press let go.
  std::function<void()> arrowGrabbed;
  std::function<void()> dragFinished;
};

class CalloutEditor : public QObject {
  Q_OBJECT
  Q_PROPERTY(int selected READ selected NOTIFY changed)
  Q_PROPERTY(QString tool READ toolText NOTIFY changed)
  Q_PROPERTY(QString arrowHandle READ arrowHandleText NOTIFY changed)
  Q_PROPERTY(QString dragTarget READ dragTargetText NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool dirty READ dirty NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString fieldText READ fieldTextQt NOTIFY changed)
  Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
  Q_PROPERTY(bool canRedo READ canRedo NOTIFY changed)
  Q_PROPERTY(bool currentHasArrow READ currentHasArrow NOTIFY changed)
  Q_PROPERTY(bool confirmingClose READ confirmingClose NOTIFY changed)

 public:
  static constexpr std::size_t kMaxUndoEntries = 50;
  static constexpr Duration kDraftDelay = std::chrono::milliseconds(450);

  explicit CalloutEditor(CalloutEditorInputs inputs, QObject* parent = nullptr);
  CalloutEditor(CalloutEditorInputs inputs, CalloutEditorOptions options, QObject* parent = nullptr);
  // Disposes when that has not happened yet.
  ~CalloutEditor() override;

  const CalloutEditorInputs& inputs() const { return inputs_; }
  const CalloutEditorOptions& options() const { return options_; }

  // Another photo in this same editor: a fresh history and revision on the new inputs, the next
  // photo generation. A draft of the previous photo still being stored ends through the onDraft
  // it was started with.
  void startOver(CalloutEditorInputs next);
  int photoGeneration() const;

  // ---- state
  const CalloutList& layers() const;
  int selected() const { return selected_; }
  const PhotoCallout* current() const;
  const std::string& tool() const { return tool_; }
  bool busy() const { return busy_; }
  bool dirty() const { return dirty_; }
  const std::optional<std::string>& error() const { return error_; }
  // The text the text field shows: the selected callout's when selection changed.
  const std::string& fieldText() const { return fieldText_; }
  const std::vector<std::string>& undoStack() const { return undoStack_; }
  const std::vector<std::string>& redoStack() const { return redoStack_; }
  int revision() const;
  int savedRevision() const;
  bool draftPending() const;
  bool open() const;
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  bool currentHasArrow() const { return current() && current()->arrow(); }
  // What would be stored differs from what the photo had when the editor opened (or showed this
  // photo). A callout with neither text nor arrow counts as nothing.
  bool hasChanges() const;
  // "Keep your changes?" is asked.
  bool confirmingClose() const { return confirmingClose_; }

  // ---- editing
  // Applies one edit; a checkpoint first records the state before it.
  void change(const std::function<void(CalloutList&)>& mutation, bool checkpoint = true);
  void remember(const std::string& snapshot);
  // Kept until the next change: presses, selection and the painter ask for it often.
  const std::string& snapshot() const;
  Q_INVOKABLE void restoreHistory(bool redo);
  Q_INVOKABLE void undo() { restoreHistory(false); }
  Q_INVOKABLE void redo() { restoreHistory(true); }
  Q_INVOKABLE void select(int index);
  void setTool(std::string tool);
  Q_INVOKABLE void setArrowHandle(const QString& key);
  // One edit made of many changes (a slider drag): the state before it becomes one undo entry
  // when it ends, and only when something changed.
  Q_INVOKABLE void beginEdit();
  Q_INVOKABLE void endEdit();
  // Typing into a callout's text. Keystrokes that go on with the same word (or the same run of
  // deletions) join the edit before them, so undo takes back a word, not a character.
  void typeText(int index, std::string text);

  // ---- storing
  // Stores every change made so far; fails with the host's error.
  Task<> flushDraft();
  Task<> save();
  Task<> close(std::optional<int> photoStep = std::nullopt);
  Task<bool> leaveForNavigation();
  // Close, Esc and a refused back: closes at once without changes, and otherwise asks "Keep your
  // changes?".
  Q_INVOKABLE void requestClose();
  // The answer: "save", "discard", or anything else to go on editing.
  Q_INVOKABLE void answerClose(const QString& answer);
  // Puts back what the photo had when it was shown here and closes with the result false.
  Task<> discard();
  void showError(const std::string& message);

  // ---- direct manipulation (points and sizes in pixels of the photo frame)
  const std::string& dragTarget() const { return dragTarget_; }
  const std::string& arrowHandle() const { return arrowHandle_; }
  const std::optional<std::string>& dragStartSnapshot() const { return dragStartSnapshot_; }
  // A tap passes preferSelectedArrow false: the selected arrow's body is then not tested first.
  Q_INVOKABLE void startDrag(QPointF point, QSizeF frame, bool preferSelectedArrow = true);
  Q_INVOKABLE void drag(QPointF delta, QSizeF frame);
  Q_INVOKABLE void finishDrag();
  Q_INVOKABLE bool selectTextAt(QPointF point, QSizeF frame);
  // Starts a drag of `key` (a handle or "arrow") from a handle view or the arrow gutter.
  Q_INVOKABLE void grabArrow(const QString& key);
  // A tap on a handle: the caption under it, else that handle with the arrow tool.
  Q_INVOKABLE void tapHandle(const QString& key, QPointF point, QSizeF frame);
  static void freeGeometry(PhotoCallout& callout);
  std::optional<HandlePositions> actualArrowPoints(QSizeF frame) const;
  std::optional<HandlePositions> handlePositions(QSizeF frame) const;
  Q_INVOKABLE void add(bool withArrow);
  // For the views: the points of actualArrowPoints and handlePositions as lists of three points
  // (empty without a selected arrow), and a handle's box.
  Q_INVOKABLE QVariantList arrowPointList(QSizeF frame) const;
  Q_INVOKABLE QVariantList handlePositionList(QSizeF frame) const;
  Q_INVOKABLE QRectF handleBoxAt(const QString& key, QSizeF frame) const;

  // Ends the editor: no more timers, lifecycle flushes or messages. Edits not yet stored go to
  // the host in one last draft, which nobody waits for.
  void dispose();

 Q_SIGNALS:
  // Any state the views show changed (the rebuild).
  void changed();
  // The view scrolls its tool panel back to the top after the next frame.
  void resetTools();
  // The text field gives up the keyboard focus.
  void unfocusText();
  // startOver brought another photo's bytes.
  void photoReplaced();

 private:
  friend class TiktokOverlayEditor;
  friend class TiktokOverlayEditorView;
  struct Core;

  QString toolText() const { return QString::fromStdString(tool_); }
  QString arrowHandleText() const { return QString::fromStdString(arrowHandle_); }
  QString dragTargetText() const { return QString::fromStdString(dragTarget_); }
  QString errorText() const;
  QString fieldTextQt() const;

  void setBusy(bool busy);
  void startDraftTimer();
  void lifecycleChanged(AppLifecycleState state);
  OverlayRenderPreparation& renderPreparation() const;
  void reportFlush(std::string start, std::string end);
  static Task<> flushAndReport(QPointer<CalloutEditor> self, Task<> flush, std::string start, std::string end);

  CalloutEditorInputs inputs_;
  CalloutEditorOptions options_;
  std::shared_ptr<Core> core_;
  int selected_ = -1;
  std::string tool_ = "text";
  bool busy_ = false;
  bool dirty_ = false;
  std::optional<std::string> error_;
  std::string fieldText_;
  std::vector<std::string> undoStack_;
  std::vector<std::string> redoStack_;
  mutable std::string snapshot_;
  mutable bool snapshotValid_ = false;
  std::unique_ptr<Timer> draftTimer_;
  QMetaObject::Connection lifecycleConnection_;

  std::string dragTarget_;  // empty: no press tracked
  std::optional<std::string> dragStartSnapshot_;
  std::string arrowHandle_ = "end";

  bool confirmingClose_ = false;
  std::optional<std::string> editStart_;  // the state before a running beginEdit
  struct TypingRun {
    int index = -1;
    bool deleting = false;
    qsizetype at = 0;  // where the next keystroke of the same run lands (UTF-16)
  };
  std::optional<TypingRun> typing_;
};

}  // namespace korvel
