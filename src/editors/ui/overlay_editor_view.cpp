/*
 * Joins the editor core, the classic editor's decisions and the canvas model, and turns their
 * state into strings, maps and lists for QML. The getters here work out their value at each read,
 * and QML reads again when the editor's changed signal is passed on; the list of quick tool ids is
 * the one cached value. Edits go the other way: text, steps and history to the editor, saving and
 * closing to the core.
 */
#include "editors/ui/overlay_editor_view.h"

#include "base/text_units.h"

namespace korvel {

// Members are built in the order the header declares them, so core_ exists when its raw pointer
// goes to OverlayEditor.
OverlayEditorView::OverlayEditorView(CalloutEditorInputs inputs, EditorBarPort* bar, QObject* parent)
    : QObject(parent),
      core_(std::make_unique<CalloutEditor>(std::move(inputs))),
      editor_(std::make_unique<OverlayEditor>(core_.get(), bar)),
      model_(std::make_unique<CalloutEditorModel>()) {
  model_->setEditor(core_.get());
  const auto followQuickTools = [this] {
    QStringList ids;
    for (const QuickTool& t : editor_->quickTools()) ids.push_back(QString::fromStdString(t.id));
    // The same tools in another order count as a new row; a mere change of tooltip or enabled
    // state stops here.
    if (ids == quickToolIds_) return;
    quickToolIds_ = std::move(ids);
    Q_EMIT quickToolIdsChanged();
  };
  followQuickTools();
  // Connected before changed is passed on below, because Qt runs slots in connection order: the
  // ids are up to date when QML reacts to changed.
  connect(editor_.get(), &OverlayEditor::changed, this, followQuickTools);
  connect(editor_.get(), &OverlayEditor::changed, this, &OverlayEditorView::changed);
  connect(editor_.get(), &OverlayEditor::clearTextField, this, &OverlayEditorView::clearTextField);
  connect(editor_.get(), &OverlayEditor::scrollToTools, this, &OverlayEditorView::scrollToTools);
  connect(core_.get(), &CalloutEditor::unfocusText, this, &OverlayEditorView::unfocusText);
  connect(core_.get(), &CalloutEditor::resetTools, this, &OverlayEditorView::resetTools);
}

// The model is detached first, while both objects still exist, so it reports no editor from then
// on. The editor goes before the core, whose raw pointer it was given.
OverlayEditorView::~OverlayEditorView() {
  model_->setEditor(nullptr);
  editor_.reset();
  core_.reset();
}

QString OverlayEditorView::photoLabel() const {
  const auto& label = core_->inputs().photoLabel;
  return label ? QString::fromStdString(*label) : QString();
}

QString OverlayEditorView::expandTooltip() const {
  return editor_->expanded() ? QStringLiteral("Exit expanded view") : QStringLiteral("Expand editor");
}

QString OverlayEditorView::disabledReason() const {
  return QString::fromUtf8(core_->busy() ? kEditorBusyReason : kEditorNoSelectionReason);
}

QVariantMap OverlayEditorView::quickTools() const {
  QVariantMap tools;
  for (const QuickTool& t : editor_->quickTools()) {
    tools.insert(QString::fromStdString(t.id), QVariantMap{{QStringLiteral("tooltip"), t.tooltip},
                                                          {QStringLiteral("enabled"), t.enabled},
                                                          {QStringLiteral("reason"), t.reason}});
  }
  return tools;
}

QVariantList OverlayEditorView::sliders() const {
  QVariantList list;
  for (const EditorSlider& s : editor_->sliders()) {
    list.push_back(QVariantMap{{QStringLiteral("id"), QString::fromStdString(s.id)},
                               {QStringLiteral("label"), s.label},
                               {QStringLiteral("minimum"), s.minimum},
                               {QStringLiteral("maximum"), s.maximum},
                               {QStringLiteral("value"), s.value},
                               {QStringLiteral("accessibleValue"), s.accessibleValue}});
  }
  return list;
}

QString OverlayEditorView::heading() const {
  return core_->tool() == "arrow" ? QStringLiteral("Arrow selected") : QStringLiteral("Text selected");
}

QString OverlayEditorView::text() const {
  const PhotoCallout* c = core_->current();
  return c ? QString::fromStdString(c->text()) : QString();
}

QString OverlayEditorView::textCounter() const {
  const PhotoCallout* c = core_->current();
  // Counts code points, not UTF-16 units: a single emoji outside the basic plane adds 1 here,
  // although QString's length would add 2. Without a selection the count is 0.
  const std::size_t n = c ? codePointLength(c->text()) : 0;
  return QString::number(n) + QStringLiteral("/") + QString::number(kEditorMaxTextCodePoints);
}

QString OverlayEditorView::error() const {
  const auto& e = core_->error();
  return e ? QString::fromStdString(*e) : QString();
}

QVariantMap OverlayEditorView::body(double width, double height, bool expanded, bool toolsOpen) const {
  const EditorBody b = editorBody(width, height, expanded, toolsOpen);
  return {{QStringLiteral("toolsBeside"), b.toolsBeside}, {QStringLiteral("toolsShown"), b.toolsShown},
          {QStringLiteral("scrolls"), b.scrolls},         {QStringLiteral("photoRowHeight"), b.photoRowHeight},
          {QStringLiteral("toolsHeight"), b.toolsHeight}, {QStringLiteral("zoomBar"), b.zoomBar}};
}

double OverlayEditorView::canvasHeight(double areaWidth, double areaHeight) const {
  return editorCanvasHeight(areaWidth, areaHeight);
}

bool OverlayEditorView::setText(const QString& text) {
  // Text equal to the current one succeeds without reaching the editor, so a field that writes
  // back what it was given makes no edit. With nothing selected text() is empty, so an empty
  // string also returns true.
  if (text == this->text()) return true;
  return editor_->setText(text);
}

bool OverlayEditorView::step(int direction) {
  // Zero steps right, since only negative values map to the left key.
  return editor_->handleKey(direction < 0 ? Qt::Key_Left : Qt::Key_Right, {}, EditorFocus::None);
}

bool OverlayEditorView::history(bool redo) {
  return editor_->handleKey(Qt::Key_Z, redo ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier,
                            EditorFocus::None);
}

void OverlayEditorView::save() {
  Task<> saving = core_->save();
  (void)saving;  // its failure shows in the editor
}

void OverlayEditorView::close() { core_->requestClose(); }

}  // namespace korvel
