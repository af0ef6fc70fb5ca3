/*
 * Keeps the callouts of one photo while a user edits them and sees that they reach the host. Edits
 * go through change(), which records undo text, raises the revision and starts the draft timer;
 * the timer, a close or a lifecycle change then puts a storing step on the queue in Core. Steps
 * share Core with the editor by shared pointer, so a step can finish after the editor is gone.
 * startOver() can bring another photo during a wait, which the generation number lets resumed code
 * notice. Save, close and discard set busy_, which turns the others away until they end.
 */
#include "editors/callout_editor.h"

#include "base/json.h"
#include "base/text_units.h"
#include "overlay/model/callout_layout.h"
#include "overlay/model/overlay_render_preparation.h"
#include "overlay/model/slide_overlay.h"
#include "runtime/serial_future_queue.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvel {

namespace {

constexpr std::size_t kMaxRememberedCharacters = 600;
constexpr int kArrowSamples = 40;

// Gives the editor a list of its own, so that inputs_.layers stays as it was opened; save()
// compares with it and discard() puts it back.
CalloutList copyLayers(const CalloutList& layers) {
  CalloutList copy;
  copy.reserve(layers.size());
  for (const PhotoCallout& c : layers) copy.push_back(c.copy());
  return copy;
}

// The words a new text callout starts with; until they are replaced the callout says nothing.
constexpr const char* kNewTextPlaceholder = "Add your text";

// The placeholder counts as nothing only when it is the whole trimmed text: " Add your text "
// gives an empty string, "Add your text!" stays as it is.
std::string writtenText(const std::string& text) {
  std::string trimmed = trimText(text);
  return trimmed == kNewTextPlaceholder ? std::string() : trimmed;
}

bool blank(const std::string& text) { return writtenText(text).empty(); }

// The callouts as a draft stores them: a callout with neither text nor arrow is left out, and the
// placeholder of a new callout is no text.
CalloutList draftLayers(const CalloutList& layers) {
  CalloutList kept;
  kept.reserve(layers.size());
  for (const PhotoCallout& c : layers) {
    if (blank(c.text()) && !c.arrow()) continue;
    PhotoCallout copy = c.copy();
    // Text that says something keeps its outer spaces in a draft, so " Hi " is drafted as typed;
    // save() is the one that trims it to "Hi".
    if (blank(copy.text())) copy.setText("");
    kept.push_back(std::move(copy));
  }
  return kept;
}

// The callouts' content as the host would store it, told apart by text: what a draft of these
// layers holds. Callout ids are left out, since giving them changes nothing a user sees.
std::string storedForm(const CalloutList& layers) {
  Json list = Json::array();
  for (const PhotoCallout& c : draftLayers(layers)) {
    Json map = c.toJson();
    if (map.is_object()) map.erase("callout_id");
    list.push_back(std::move(map));
  }
  return writeJson(list);
}

}  // namespace

// Drops one closing full stop, because callers go on with ". Your edits are still here": "Disk
// full." becomes "Disk full". An ellipsis keeps its dots, and so does a text that is a single dot.
// The pointer must hold an exception, since rethrowing a null one is undefined.
std::string editorErrorText(std::exception_ptr error) {
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown error";
  }
  if (text.size() > 1 && text.back() == '.' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

namespace {

// A quadratic arrow passes within `reach` (strictly) of the point.
bool arrowNear(const HandlePositions& p, QPointF point, double reach) {
  for (int i = 0; i <= kArrowSamples; ++i) {
    double t = double(i) / kArrowSamples, u = 1 - t;
    QPointF d = p[0] * (u * u) + p[1] * (2 * u * t) + p[2] * (t * t) - point;
    if (d.x() * d.x() + d.y() * d.y() < reach * reach) return true;
  }
  return false;
}

// Unit coordinates may leave the photo by one whole frame on either side, so a callout can be
// dragged partly or fully past the edge.
double clampUnit(double v) { return std::clamp(v, -1.0, 2.0); }

}  // namespace

// What a draft being stored needs, shared with the steps of the draft chain.
struct CalloutEditor::Core {
  CalloutList layers;
  // Counts the changes made to the photo shown, while savedRevision is the newest one known to be
  // stored. The host is owed a draft as long as savedRevision is lower. Both return to 0 with a
  // new photo, so a revision number taken earlier means something only together with its
  // generation.
  int revision = 0;
  int savedRevision = 0;
  // Raised by startOver(). Code that waits takes a copy first and compares it afterwards to learn
  // whether the same photo is still shown.
  int generation = 0;
  // False once dispose() has run. Resumed tasks can still read it, because they hold Core
  // themselves.
  bool open = true;
  bool flushOnce = false;
  // What the photo had when it was shown, and what the host holds now as far as the editor
  // knows; a draft equal to the host's is not sent.
  std::string openedForm;
  std::string hostForm;
  // The changes were thrown away: nothing more is sent.
  bool discarded = false;
  std::function<Task<>(CalloutList)> onDraft;
  // Drafts, the put-back of a discard and the empty step of save() all go through this one queue,
  // so that an older draft is not still under way when a later one is sent.
  SerialFutureQueue drafts;

  // One step of an editor that flushes once: what was taken at the call, and nothing when that
  // revision of this photo is stored already.
  static Task<> onceStep(std::shared_ptr<Core> core, std::function<Task<>(CalloutList)> onDraft, int generation,
                         int r, CalloutList copy) {
    // Worked out before the copy is moved into onDraft, since it is needed again once the host has
    // stored it.
    const std::string form = storedForm(copy);
    // Two flushes at revision 5 queue two steps; the second finds savedRevision at 5 and sends
    // nothing. A step of an earlier photo skips this test and is sent through the onDraft it was
    // given, as the numbers in Core now belong to another photo.
    if (core->generation == generation && (core->savedRevision >= r || form == core->hostForm)) {
      core->savedRevision = std::max(core->savedRevision, r);
      co_return;
    }
    if (onDraft) {
      Task<> stored = onDraft(std::move(copy));
      co_await std::move(stored);
    }
    // The photo may have been replaced during the wait, and its counters must not take over this
    // revision or form.
    if (core->generation == generation) {
      core->savedRevision = std::max(core->savedRevision, r);
      core->hostForm = form;
    }
  }

  // Sends the layers until everything up to the latest revision is stored.
  static Task<> draftStep(std::shared_ptr<Core> core) {
    // Reads the layers when it runs, not when it was queued. If revision 4 is being stored and a
    // keystroke makes it 5, the test holds again and a second round sends 5. A further step queued
    // meanwhile then finds nothing to do. When onDraft throws, savedRevision stays behind, so the
    // next flush tries again.
    while (core->savedRevision < core->revision) {
      int r = core->revision;
      if (!core->onDraft) {  // a host that keeps no drafts
        // Marked as stored although nothing was sent; otherwise the loop would not end, and
        // close() waits for it.
        core->savedRevision = r;
        break;
      }
      CalloutList copy = draftLayers(core->layers);
      std::string form = storedForm(copy);
      if (form == core->hostForm) {  // the host holds these callouts already
        core->savedRevision = std::max(core->savedRevision, r);
        continue;
      }
      Task<> stored = core->onDraft(std::move(copy));
      co_await std::move(stored);
      core->savedRevision = std::max(core->savedRevision, r);
      core->hostForm = std::move(form);
    }
  }

  // Puts back the callouts the photo had when it was shown, when the host holds others.
  static Task<> discardStep(std::shared_ptr<Core> core, std::function<Task<>(CalloutList)> onDraft, int generation,
                            CalloutList opened) {
    // Tested when the step's turn comes, so hostForm already reflects the drafts queued before it.
    // If none of them changed what the host holds, nothing is sent.
    if (core->generation != generation || core->hostForm == core->openedForm || !onDraft) co_return;
    Task<> stored = onDraft(draftLayers(opened));
    co_await std::move(stored);
    if (core->generation == generation) core->hostForm = core->openedForm;
  }

  // Queues one storing step in either of two ways: with flushOnce the layers are fixed at this
  // call, otherwise draftStep picks up the latest. The lambdas are plain functions that start a
  // static coroutine with its data passed by value, because captures of a lambda that is itself a
  // coroutine would end with the lambda object.
  Task<> appendDraftStep(const std::shared_ptr<Core>& self) {
    if (flushOnce) {
      // Held by shared pointer so that the step can move the list out although the captures of a
      // lambda that is not mutable are const. The step can therefore run once only.
      auto taken = std::make_shared<CalloutList>(draftLayers(layers));
      auto step = [self, onDraft = onDraft, generation = generation, r = revision, taken] {
        return onceStep(self, onDraft, generation, r, std::move(*taken));
      };
      return drafts.run(std::function<Task<>()>(step));
    }
    auto step = [self] { return draftStep(self); };
    return drafts.run(std::function<Task<>()>(step));
  }
};

CalloutEditor::CalloutEditor(CalloutEditorInputs inputs, QObject* parent)
    : CalloutEditor(std::move(inputs), CalloutEditorOptions{}, parent) {}

CalloutEditor::CalloutEditor(CalloutEditorInputs inputs, CalloutEditorOptions options, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), options_(std::move(options)), core_(std::make_shared<Core>()) {
  core_->flushOnce = options_.flushOnce;
  core_->layers = copyLayers(inputs_.layers);
  // Both forms start out equal, so a photo that is opened and left untouched has no changes and
  // sends no draft.
  core_->openedForm = core_->hostForm = storedForm(core_->layers);
  core_->onDraft = inputs_.onDraft;
  Clock& clock = inputs_.clock ? *inputs_.clock : appClock();
  draftTimer_ = clock.createTimer();
  AppLifecycle& lifecycle = inputs_.lifecycle ? *inputs_.lifecycle : AppLifecycle::instance();
  lifecycleConnection_ = connect(&lifecycle, &AppLifecycle::stateChanged, this,
                                 [this](AppLifecycleState state) { lifecycleChanged(state); });
  if (auto& s = inputs_.surroundings) {
    // The handler may be called when the editor no longer exists; the guarded pointer is then null
    // and the answer is that leaving is fine.
    QPointer<CalloutEditor> self(this);
    s->setCloseHandler(this, [self]() -> Task<bool> {
      if (!self) return []() -> Task<bool> { co_return true; }();
      return self->leaveForNavigation();
    });
  }
  // select() calls options_.beforeSelect, so that hook can run before the constructor has
  // returned.
  if (!core_->layers.empty()) select(0);
}

CalloutEditor::~CalloutEditor() { dispose(); }

void CalloutEditor::startOver(CalloutEditorInputs next) {
  if (!core_->open) return;
  draftTimer_->stop();
  undoStack_.clear();
  redoStack_.clear();
  dirty_ = false;
  busy_ = false;
  error_.reset();
  dragTarget_.clear();
  dragStartSnapshot_.reset();
  confirmingClose_ = false;
  editStart_.reset();
  typing_.reset();
  // Raised before the counters are cleared and the layers replaced, so that a save or draft still
  // waiting for the old photo leaves the new one's state alone.
  ++core_->generation;
  core_->revision = 0;
  core_->savedRevision = 0;
  // Keep the surroundings and services of the opening: they belong to the route, not the photo.
  next.surroundings = inputs_.surroundings;
  next.clock = inputs_.clock;
  next.lifecycle = inputs_.lifecycle;
  next.renderPreparation = inputs_.renderPreparation;
  inputs_ = std::move(next);
  // Listeners meet the new inputs and generation here, but layers() still gives the former photo's
  // callouts until the lines below have run; changed() follows after that.
  Q_EMIT photoReplaced();
  core_->onDraft = inputs_.onDraft;
  core_->layers = copyLayers(inputs_.layers);
  core_->openedForm = core_->hostForm = storedForm(core_->layers);
  // The layers were replaced without change(), so the cached text still describes the former photo
  // and would otherwise become its first undo entry here.
  snapshotValid_ = false;
  if (!core_->layers.empty()) {
    select(0);
  } else {
    selected_ = -1;
    fieldText_.clear();
    tool_ = "text";
    Q_EMIT changed();
  }
}

int CalloutEditor::photoGeneration() const { return core_->generation; }

void CalloutEditor::dispose() {
  if (!core_->open) return;
  // Set first, so the destructor's second call and any task that resumes later return early.
  core_->open = false;
  renderPreparation().cancelPending();
  if (auto& s = inputs_.surroundings) {
    s->removeCloseHandler(this);
    s->removeRouteMarks();
  }
  draftTimer_->stop();
  disconnect(lifecycleConnection_);
  // The last edits before the timer fired still reach the host's draft writer, which outlives us.
  if (!core_->discarded && core_->savedRevision < core_->revision && core_->onDraft) core_->appendDraftStep(core_);
}

// ---- state

const CalloutList& CalloutEditor::layers() const { return core_->layers; }

// Null when nothing is selected or the index is out of range. The pointer goes into the layer
// vector, so it must not be kept across a change(), which may move the elements.
const PhotoCallout* CalloutEditor::current() const {
  const CalloutList& l = core_->layers;
  return selected_ >= 0 && selected_ < int(l.size()) ? &l[std::size_t(selected_)] : nullptr;
}

int CalloutEditor::revision() const { return core_->revision; }
int CalloutEditor::savedRevision() const { return core_->savedRevision; }
bool CalloutEditor::draftPending() const { return draftTimer_->isActive(); }
bool CalloutEditor::open() const { return core_->open; }
// Compares content, not revisions: typing a letter and deleting it again leaves no change, and
// neither does a new text callout that still shows its placeholder.
bool CalloutEditor::hasChanges() const { return storedForm(core_->layers) != core_->openedForm; }

QString CalloutEditor::errorText() const { return error_ ? qtext(*error_) : QString(); }
QString CalloutEditor::fieldTextQt() const { return qtext(fieldText_); }

OverlayRenderPreparation& CalloutEditor::renderPreparation() const {
  return inputs_.renderPreparation ? *inputs_.renderPreparation : OverlayRenderPreparation::instance();
}

void CalloutEditor::setBusy(bool busy) { busy_ = busy; }

// ---- editing

void CalloutEditor::change(const std::function<void(CalloutList&)>& mutation, bool checkpoint) {
  CalloutList& layers = core_->layers;
  // Ids are given before the undo text is taken, so the entry carries them, and once more after
  // the mutation for callouts it has added.
  if (inputs_.calloutIdentity) {
    identifyEditedCallouts(layers);
    snapshotValid_ = false;
  }
  renderPreparation().interacted();
  // Any edit ends the typing run. typeText() therefore decides beforehand whether its keystroke
  // continues the run, and sets a new one after calling this.
  typing_.reset();
  // Taken before the mutation, since an entry holds the state to go back to. Between beginEdit()
  // and endEdit() no entry is made here; endEdit() adds a single one for the whole edit.
  if (checkpoint && !editStart_) remember(snapshot());
  snapshotValid_ = false;  // the layers change only here
  mutation(layers);
  snapshotValid_ = false;
  if (inputs_.calloutIdentity) identifyEditedCallouts(layers);
  dirty_ = true;
  ++core_->revision;
  startDraftTimer();
  error_.reset();
  Q_EMIT changed();
}

// A state equal to the newest entry is not stored twice, and beyond kMaxUndoEntries the oldest one
// goes. A new entry empties the redo stack, whose states no longer follow from the present one.
void CalloutEditor::remember(const std::string& snapshot) {
  if (undoStack_.empty() || undoStack_.back() != snapshot) undoStack_.push_back(snapshot);
  if (undoStack_.size() > kMaxUndoEntries) undoStack_.erase(undoStack_.begin());
  redoStack_.clear();
}

// Holds the callouts exactly as they are, with ids and placeholder, unlike storedForm(). The text
// is cached, so code that alters the layers has to clear snapshotValid_. The reference is to that
// cache; copy it to keep it across a change.
const std::string& CalloutEditor::snapshot() const {
  if (!snapshotValid_) {
    Json list = Json::array();
    for (const PhotoCallout& c : core_->layers) list.push_back(c.toJson());
    snapshot_ = writeJson(list);
    snapshotValid_ = true;
  }
  return snapshot_;
}

void CalloutEditor::restoreHistory(bool redo) {
  if (busy_) return;
  if (options_.historyRestored) options_.historyRestored();
  std::vector<std::string>& source = redo ? redoStack_ : undoStack_;
  std::vector<std::string>& other = redo ? undoStack_ : redoStack_;
  if (source.empty()) return;
  CalloutList restored;
  try {
    auto value = parseJson(source.back());
    if (!value) throw FormatException("The edit history could not be read.");
    restored = parseCallouts(*value, /*allowEmptyText=*/true);
  } catch (const std::exception& e) {
    // The entry stays where it was, so nothing of the history is lost.
    showError(e.what());
    return;
  }
  // Nothing is popped until the entry has been parsed. Undoing from state B with A on the undo
  // stack leaves that stack empty, B on the redo stack and A shown.
  source.pop_back();
  other.push_back(snapshot());
  // No checkpoint here, because remember() would clear the redo stack and a step back could not be
  // redone.
  change([&restored](CalloutList& layers) { layers = std::move(restored); }, /*checkpoint=*/false);
  int count = int(core_->layers.size());
  // The restored list can be shorter: with index 3 selected and three callouts left, index 2 is
  // chosen.
  select(count == 0 ? -1 : std::clamp(selected_, 0, count - 1));
}

void CalloutEditor::beginEdit() {
  // A second call before endEdit() keeps the first starting point.
  if (!editStart_) editStart_ = snapshot();
}

void CalloutEditor::endEdit() {
  std::optional<std::string> start = std::move(editStart_);
  // Moving from an optional leaves it engaged, so without this reset change() would go on
  // believing that an edit is open.
  editStart_.reset();
  if (start && *start != snapshot()) {
    remember(*start);
    Q_EMIT changed();
  }
}

void CalloutEditor::typeText(int index, std::string text) {
  const CalloutList& layers = core_->layers;
  if (index < 0 || index >= int(layers.size())) return;
  // Compared as UTF-16 units. An emoji made of two units counts as two inserted, so it gets an
  // undo entry of its own instead of joining a typing run.
  const QString before = qtext(layers[std::size_t(index)].text());
  const QString after = qtext(text);
  if (before == after) return;
  // The keystroke: what went in and what went out between a common start and a common end.
  qsizetype head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  // The common end stops where the common start finished, so no unit is counted twice: for "aa"
  // becoming "aaa" head is 2, tail 0 and one character was inserted.
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const qsizetype removed = before.size() - head - tail;
  const qsizetype inserted = after.size() - head - tail;
  // One character typed or deleted next to the last one goes on with the same word; a space
  // after a word starts the next one.
  const bool typed = removed == 0 && inserted == 1;
  const bool deleted = inserted == 0 && removed == 1;
  bool goesOn = typing_ && typing_->index == index && (typed || deleted) && typing_->deleting == deleted;
  if (goesOn && typed) {
    // After "Hi" the space at index 2 follows a letter, so it opens a new undo entry; the "t"
    // typed next at index 3 continues that one. Undo then takes away the second word together with
    // its space.
    goesOn = typing_->at == head && !(after[head].isSpace() && head > 0 && !before[head - 1].isSpace());
  } else if (goesOn) {
    // Backspacing "abc" from the end first sets at to 2; the next one has head 1, which matches
    // head + 1.
    goesOn = typing_->at == head || typing_->at == head + 1;  // Delete keeps its place, Backspace steps back
  }
  change([index, &text](CalloutList& l) { l[std::size_t(index)].setText(std::move(text)); }, !goesOn);
  // A character typed over a selection starts a word too.
  if (inserted == 1 || deleted) typing_ = TypingRun{index, deleted, deleted ? head : head + 1};
}

// Takes -1 for no selection, which leaves the field empty and the tool on "text". The tool is
// chosen after resetTools, so a callout with an arrow and no words ends up on "arrow" whatever
// listeners did to the tool.
void CalloutEditor::select(int index) {
  if (options_.beforeSelect) options_.beforeSelect();
  typing_.reset();
  selected_ = index;
  const PhotoCallout* c = current();
  fieldText_ = c ? c->text() : std::string();
  Q_EMIT resetTools();
  tool_ = c && c->arrow() && blank(c->text()) ? "arrow" : "text";
  Q_EMIT changed();
}

void CalloutEditor::setTool(std::string tool) {
  tool_ = std::move(tool);
  Q_EMIT changed();
}

void CalloutEditor::setArrowHandle(const QString& key) {
  arrowHandle_ = utf8(key);
  Q_EMIT changed();
}

// ---- storing

void CalloutEditor::startDraftTimer() {
  QPointer<CalloutEditor> self(this);
  draftTimer_->start(kDraftDelay, false, [self] {
    if (self) self->reportFlush("Could not save the draft: ", ". Your edits are still here; go back or Save to retry.");
  });
}

void CalloutEditor::reportFlush(std::string start, std::string end) {
  flushAndReport(QPointer<CalloutEditor>(this), flushDraft(), std::move(start), std::move(end));
}

// Static and given a guarded pointer, because the flush may end after the editor is gone; a
// failure is then dropped, as there is nowhere left to show it.
Task<> CalloutEditor::flushAndReport(QPointer<CalloutEditor> self, Task<> flush, std::string start, std::string end) {
  try {
    co_await std::move(flush);
  } catch (...) {
    std::string text = editorErrorText(std::current_exception());
    if (self && self->open()) self->showError(start + text + end);
  }
}

Task<> CalloutEditor::flushDraft() {
  // The hook runs first: if it makes an edit, that edit belongs to this draft, and the timer it
  // started is stopped by the next line.
  if (options_.beforeStore) options_.beforeStore();
  draftTimer_->stop();
  return core_->appendDraftStep(core_);
}

void CalloutEditor::lifecycleChanged(AppLifecycleState state) {
  if (!core_->open) return;
  if (state != AppLifecycleState::resumed) renderPreparation().cancelPending();
  // Does not wait for the timer, since an app in the background may not get to run it.
  if (state == AppLifecycleState::paused || state == AppLifecycleState::inactive)
    reportFlush("Could not save the latest draft: ", ". Your edits are still here.");
}

Task<> CalloutEditor::save() {
  if (busy_) co_return;
  if (options_.beforeStore) options_.beforeStore();
  const CalloutList& layers = core_->layers;
  // Checked before anything is marked busy. The first callout that has neither words nor arrow is
  // selected, so the message and the selection point at the same one.
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (blank(layers[i].text()) && !layers[i].arrow()) {
      select(int(i));
      showError("Callout " + std::to_string(i + 1) + " is empty. Add text or an arrow, or remove that callout.");
      co_return;
    }
  }
  QPointer<CalloutEditor> self(this);
  std::shared_ptr<Core> core = core_;
  const int generation = core->generation;
  const int r = core->revision;
  // Copied now because startOver() may replace inputs_ during a wait, while the comparison below
  // needs the texts this photo was opened with.
  const CalloutList opened = copyLayers(inputs_.layers);
  Q_EMIT unfocusText();
  busy_ = true;
  error_.reset();
  draftTimer_->stop();
  Q_EMIT changed();
  std::string failure;
  CalloutList saved;
  try {
    try {
      // An empty step behind the queued drafts: once it has run they have all ended, so an older
      // draft cannot arrive after the saved callouts. The layers are read after this wait and so
      // include edits made during it.
      auto noop = []() -> Task<> { co_return; };
      Task<> drained = core->drafts.run(std::function<Task<>()>(noop));
      co_await std::move(drained);  // the chain's failures were reported by their callers
    } catch (...) {
    }
    for (const PhotoCallout& c : core->layers) {
      PhotoCallout copy = c.copy();
      copy.setText(writtenText(copy.text()));
      saved.push_back(std::move(copy));
    }
    // The host gets this copy, while saved is kept for hostForm and for the remembered texts.
    CalloutList sent = saved;
    // A local copy keeps the callback alive should the editor be destroyed while it runs.
    auto onSave = self ? self->inputs_.onSave : nullptr;
    if (!onSave) throw FormatException("The editor was closed.");
    Task<> stored = onSave(std::move(sent));
    co_await std::move(stored);
    if (core->generation == generation) core->hostForm = storedForm(saved);
    if (!core->flushOnce) {
      core->savedRevision = std::max(core->savedRevision, core->revision);
    } else if (core->generation == generation) {
      // Just the revision taken at the start counts as stored, so an edit made during the save is
      // still owed a draft.
      core->savedRevision = std::max(core->savedRevision, r);
    }
  } catch (...) {
    failure = editorErrorText(std::current_exception());
  }
  if (!self || !core->open) co_return;
  // Another photo came meanwhile: its state is not this save's to touch.
  const bool samePhoto = core->generation == generation;
  if (!failure.empty()) {
    if (!samePhoto) co_return;
    busy_ = false;
    showError("Could not save: " + failure + ". Your edits are still here; you can retry.");
    co_return;
  }
  for (std::size_t i = 0; i < saved.size(); ++i) {
    const std::string& text = saved[i].text();
    // Texts unchanged at the same position are skipped: opened with "Sale" and saved with "Sale"
    // and "New in", only "New in" is remembered. This works on local lists, so it holds even when
    // another photo is shown by now.
    if (i < opened.size() && opened[i].text() == text) continue;
    std::size_t length = codePointLength(text);
    if (length >= 1 && length <= kMaxRememberedCharacters && inputs_.surroundings)
      inputs_.surroundings->rememberInput("overlay_text", text);
  }
  if (!samePhoto) co_return;
  // An edit made since the save began would vanish with the route, so the editor stays open and
  // dirty when the option asks for it.
  const bool lateEdit = options_.saveKeepsLateEdits && core->revision != r;
  if (lateEdit || (options_.keepOpenAfterSave && options_.keepOpenAfterSave())) {
    busy_ = false;
    dirty_ = true;
    Q_EMIT changed();
    co_return;
  }
  busy_ = false;
  dirty_ = false;
  Q_EMIT changed();
  // True tells the route that the callouts were saved; discard() passes false and close() passes
  // no value.
  if (inputs_.surroundings) inputs_.surroundings->closeRoute(true);
}

// Stores the draft first and goes on only when that worked. Without a photoStep the route closes;
// with one the host is asked to step to another photo and the editor stays open.
Task<> CalloutEditor::close(std::optional<int> photoStep) {
  if (busy_) co_return;
  if (options_.beforeStore) options_.beforeStore();
  QPointer<CalloutEditor> self(this);
  std::shared_ptr<Core> core = core_;
  busy_ = true;
  error_.reset();
  Q_EMIT changed();
  std::string failure;
  try {
    Task<> flushed = flushDraft();
    co_await std::move(flushed);
  } catch (...) {
    failure = editorErrorText(std::current_exception());
  }
  // The wait may have outlived the editor, so no member is touched before this test; core is a
  // local pointer and stays valid.
  if (!self || !core->open) co_return;
  if (!failure.empty()) {
    busy_ = false;
    showError("Could not save your draft: " + failure + ". Your edits are still here.");
    co_return;
  }
  if (!photoStep) {
    busy_ = false;
    dirty_ = false;
    Q_EMIT changed();
    if (inputs_.surroundings) inputs_.surroundings->closeRoute(std::nullopt);
    co_return;
  }
  try {
    // Copied because inputs_ may be replaced by startOver() while the callback is still running.
    auto onPhotoStep = inputs_.onPhotoStep;
    if (!onPhotoStep) throw FormatException("That photo is no longer available.");
    Task<> stepped = onPhotoStep(*photoStep);
    co_await std::move(stepped);
  } catch (...) {
    failure = editorErrorText(std::current_exception());
  }
  if (!self || !core->open) co_return;
  busy_ = false;
  dirty_ = false;
  Q_EMIT changed();
  if (!failure.empty()) showError("Could not open this photo: " + failure + ". Your draft is saved; try again.");
}

// True lets the navigation go ahead. False keeps the app here, either because work is running, a
// question is open or the draft could not be stored.
Task<bool> CalloutEditor::leaveForNavigation() {
  if (busy_) co_return false;
  if (options_.beforeStore) options_.beforeStore();
  // Changes are the user's to keep or throw away: the app waits for the answer.
  if (confirmingClose_ || hasChanges()) {
    confirmingClose_ = true;
    Q_EMIT changed();
    co_return false;
  }
  QPointer<CalloutEditor> self(this);
  std::shared_ptr<Core> core = core_;
  Task<> closing = close();
  co_await std::move(closing);
  if (!self || !core->open) co_return true;
  // close() shows its failures in the editor instead of throwing them, so success is read from
  // these fields.
  if (!dirty_ && !busy_ && !error_) {
    std::shared_ptr<EditorSurroundings> surroundings = inputs_.surroundings;
    if (surroundings) {
      Task<> popped = surroundings->routePopped();
      co_await std::move(popped);
    }
    co_return true;
  }
  co_return false;
}

void CalloutEditor::requestClose() {
  if (busy_ || !core_->open) return;
  if (options_.beforeStore) options_.beforeStore();
  if (hasChanges()) {
    confirmingClose_ = true;
    Q_EMIT changed();
    return;
  }
  Task<> closing = close();
  (void)closing;  // runs to its end; its failures show in the editor
}

// Clearing the flag first makes a second answer count for nothing. An answer other than "save" or
// "discard" just takes the question away and leaves the edits as they are.
void CalloutEditor::answerClose(const QString& answer) {
  if (!confirmingClose_) return;
  confirmingClose_ = false;
  Q_EMIT changed();
  if (answer == QLatin1String("save")) {
    Task<> saving = save();
    (void)saving;
  } else if (answer == QLatin1String("discard")) {
    Task<> discarding = discard();
    (void)discarding;
  }
}

Task<> CalloutEditor::discard() {
  if (busy_ || !core_->open) co_return;
  QPointer<CalloutEditor> self(this);
  std::shared_ptr<Core> core = core_;
  busy_ = true;
  error_.reset();
  draftTimer_->stop();
  Q_EMIT unfocusText();
  Q_EMIT changed();
  std::string failure;
  try {
    // Captured now and queued behind the drafts already under way, so the opened callouts are the
    // last thing the host receives.
    auto step = [core, onDraft = core->onDraft, generation = core->generation, opened = copyLayers(inputs_.layers)] {
      return Core::discardStep(core, onDraft, generation, copyLayers(opened));
    };
    Task<> putBack = core->drafts.run(std::function<Task<>()>(step));
    co_await std::move(putBack);
  } catch (...) {
    failure = editorErrorText(std::current_exception());
  }
  if (!self || !core->open) co_return;
  busy_ = false;
  if (!failure.empty()) {
    showError("Could not discard your changes: " + failure + ". Your edits are still here.");
    co_return;
  }
  // Set only after the host has the old callouts back, so a failed discard leaves the edits open
  // to saving. With both values set, dispose() sends no last draft.
  core->discarded = true;
  core->savedRevision = core->revision;
  dirty_ = false;
  Q_EMIT changed();
  if (inputs_.surroundings) inputs_.surroundings->closeRoute(false);
}

void CalloutEditor::showError(const std::string& message) {
  if (!core_->open) return;
  error_ = message;
  Q_EMIT changed();
  if (inputs_.surroundings) inputs_.surroundings->showErrorToast(message);
}

// ---- direct manipulation

void CalloutEditor::startDrag(QPointF point, QSizeF frame, bool preferSelectedArrow) {
  dragTarget_.clear();
  const PhotoCallout* c = current();
  const CalloutList& layers = core_->layers;
  auto finish = [this] { Q_EMIT changed(); };

  if (c && c->arrow() && tool_ == "arrow") {
    HandlePositions shown = *handlePositions(frame);
    int nearest = 0;
    double best = 0;
    for (int i = 0; i < 3; ++i) {
      QPointF d = shown[std::size_t(i)] - point;
      double distance = d.x() * d.x() + d.y() * d.y();
      // The first handle is taken unconditionally, as best starts at 0. An equal distance keeps
      // the earlier handle.
      if (i == 0 || distance < best) {
        best = distance;
        nearest = i;
      }
    }
    // Compared as squares, 784 at most: a press 20 px right and 19 px down of the centre (761)
    // grabs the handle, one 20 px off both ways (800) does not.
    if (best <= kHandleReach * kHandleReach) {
      dragTarget_ = arrowHandle_ = std::string(kArrowHandleKeys[std::size_t(nearest)]);
      tool_ = "arrow";
      return finish();
    }
    // Uses the true points, since the shown handles may have been moved apart and no longer lie on
    // the curve.
    if (preferSelectedArrow && arrowBodyContains(*actualArrowPoints(frame), point)) {
      dragTarget_ = "arrow";
      return finish();
    }
  }

  for (int i = int(layers.size()) - 1; i >= 0; --i) {
    const PhotoCallout& candidate = layers[std::size_t(i)];
    if (blank(candidate.text()) || !calloutLayout(candidate, frame).contains(point)) continue;
    if (i != selected_) select(i);
    tool_ = "text";
    Q_EMIT resetTools();
    dragTarget_ = "text";
    return finish();
  }

  for (int i = int(layers.size()) - 1; i >= 0; --i) {
    const PhotoCallout& candidate = layers[std::size_t(i)];
    if (!candidate.arrow() || !arrowNear(arrowPoints(*candidate.arrow(), frame), point, options_.arrowReach)) continue;
    select(i);
    tool_ = "arrow";
    Q_EMIT resetTools();
    dragTarget_ = "arrow";
    return finish();
  }
  finish();
}

// Takes the movement since the previous call, because it is added to the present position. In a
// frame 400 px wide, 100 px is 0.25. An empty frame is turned away before the division.
void CalloutEditor::drag(QPointF delta, QSizeF frame) {
  if (!current() || dragTarget_.empty() || frame.isEmpty()) return;
  QPointF d(delta.x() / frame.width(), delta.y() / frame.height());
  // Taken at the first movement, so a press that does not move leaves no undo entry; finishDrag()
  // adds one for the whole drag.
  if (!dragStartSnapshot_) dragStartSnapshot_ = snapshot();
  std::size_t index = std::size_t(selected_);
  std::string target = dragTarget_;
  change(
      [index, target, d](CalloutList& layers) {
        PhotoCallout& c = layers[index];
        freeGeometry(c);
        if (target == "text") {
          c.setX(clampUnit(c.x() + d.x()));
          c.setY(clampUnit(c.y() + d.y()));
          return;
        }
        if (!c.arrow()) return;
        CalloutArrow arrow = *c.arrow();
        if (target == "arrow") {
          // With points from x = 0.2 to 1.9, a movement of 0.3 is cut to 0.1 for all three, which
          // keeps the arrow's shape.
          auto [minX, maxX] = std::minmax({arrow.start.x(), arrow.control.x(), arrow.end.x()});
          auto [minY, maxY] = std::minmax({arrow.start.y(), arrow.control.y(), arrow.end.y()});
          // The whole arrow stops at the edge of the allowed area without bending.
          double dx = std::min(std::max(d.x(), -1 - minX), 2 - maxX);
          double dy = std::min(std::max(d.y(), -1 - minY), 2 - maxY);
          QPointF shift(dx, dy);
          arrow.start += shift;
          arrow.control += shift;
          arrow.end += shift;
        } else {
          HandlePositions points{arrow.start, arrow.control, arrow.end};
          // Moves the true point, not the shown handle, so a handle displayed off its point does
          // not make the arrow jump.
          QPointF p = points[std::size_t(arrowHandleIndex(target))] + d;
          setArrowPoint(arrow, target, QPointF(clampUnit(p.x()), clampUnit(p.y())));
        }
        c.setArrow(arrow);
      },
      /*checkpoint=*/false);
}

void CalloutEditor::finishDrag() {
  std::optional<std::string> start = std::move(dragStartSnapshot_);
  dragStartSnapshot_.reset();
  dragTarget_.clear();
  if (start && *start != snapshot()) remember(*start);
  if (options_.dragFinished) options_.dragFinished();
  Q_EMIT changed();
}

bool CalloutEditor::selectTextAt(QPointF point, QSizeF frame) {
  const CalloutList& layers = core_->layers;
  for (int i = int(layers.size()) - 1; i >= 0; --i) {
    const PhotoCallout& c = layers[std::size_t(i)];
    if (blank(c.text()) || !calloutLayout(c, frame).contains(point)) continue;
    select(i);
    setTool("text");
    return true;
  }
  return false;
}

void CalloutEditor::grabArrow(const QString& key) {
  dragTarget_ = arrowHandle_ = utf8(key);
  tool_ = "arrow";
  if (options_.arrowGrabbed) options_.arrowGrabbed();
  Q_EMIT changed();
}

// Text beneath a handle wins over the handle, so a caption covered by one can still be tapped.
void CalloutEditor::tapHandle(const QString& key, QPointF point, QSizeF frame) {
  if (selectTextAt(point, frame)) {
    if (options_.handleTappedText) options_.handleTappedText();
    return;
  }
  arrowHandle_ = utf8(key);
  setTool("arrow");
}

void CalloutEditor::freeGeometry(PhotoCallout& callout) {
  if (callout.manualPlacement()) return;
  // Measured while the callout is still automatic and before any setter runs, so the manual values
  // repeat the place it had. The portrait frame is used whatever size is on screen, and its pixels
  // are divided back into unit values.
  CalloutLayout layout = calloutLayout(callout, kPortraitFrame);
  callout.setX(layout.center.x() / kPortraitFrame.width());
  callout.setY(layout.center.y() / kPortraitFrame.height());
  callout.setSize(std::clamp(layout.fontSize / kReferenceCanvasWidth, 0.001, 0.09));
  // A manual caption wraps at its own width; an automatic one was capped, so it keeps the cap.
  callout.setWidth(std::min(callout.width(), kAutomaticMaxLineWidth));
  // From here on the early return applies, so later drags do not overwrite the values a user has
  // chosen.
  callout.setManualPlacement(true);
}

std::optional<HandlePositions> CalloutEditor::actualArrowPoints(QSizeF frame) const {
  const PhotoCallout* c = current();
  if (!c || !c->arrow()) return std::nullopt;
  return arrowPoints(*c->arrow(), frame);
}

std::optional<HandlePositions> CalloutEditor::handlePositions(QSizeF frame) const {
  auto points = actualArrowPoints(frame);
  if (!points) return std::nullopt;
  return arrowHandlePositions(*points, frame);
}

namespace {
QVariantList pointList(const std::optional<HandlePositions>& points) {
  QVariantList list;
  if (points)
    for (QPointF p : *points) list.append(QVariant::fromValue(p));
  return list;
}
}  // namespace

QVariantList CalloutEditor::arrowPointList(QSizeF frame) const { return pointList(actualArrowPoints(frame)); }
QVariantList CalloutEditor::handlePositionList(QSizeF frame) const { return pointList(handlePositions(frame)); }

// Gives an empty box when the selected callout has no arrow; a key that is not known gives the end
// handle's box.
QRectF CalloutEditor::handleBoxAt(const QString& key, QSizeF frame) const {
  auto shown = handlePositions(frame);
  if (!shown) return {};
  return handleBox((*shown)[std::size_t(arrowHandleIndex(utf8(key)))], frame);
}

void CalloutEditor::add(bool withArrow) {
  if (core_->layers.size() >= kMaxCalloutEntries) {
    showError(kTooManyCalloutsMessage);
    return;
  }
  change([withArrow](CalloutList& layers) {
    std::size_t before = layers.size();
    PhotoCalloutOptions o;
    o.width = 0.5;
    o.size = 0.064;
    o.arrowWidth = 0.013;
    o.manualPlacement = true;
    o.preserveFontSize = false;
    if (withArrow) o.arrow = CalloutArrow{};  // replaced by the corner's own arrow below
    PhotoCallout callout(withArrow ? "" : kNewTextPlaceholder, o);
    // The first four callouts go upper left, upper right, lower left and lower right; from the
    // fifth on they alternate between the two lower corners.
    callout.position(/*right=*/before % 2 == 1, /*lower=*/before >= 2);
    layers.push_back(std::move(callout));
  });
  // The new callout was appended, so it is the last index. Selecting it puts the tool on "arrow"
  // for one without words and on "text" otherwise.
  select(int(core_->layers.size()) - 1);
  if (options_.added) options_.added(withArrow);
}

}  // namespace korvel
