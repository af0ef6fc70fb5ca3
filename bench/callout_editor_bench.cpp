// The editor's press and drag path against a bare measurement of the same callouts: a press
// hit-tests every caption and places the handles, a drag step edits, notifies and gives the
// painter a new signature. All of it must stay well inside a 16 ms frame.
#include "editors/callout_editor.h"
#include "editors/ui/editor_canvas_items.h"
#include "overlay/model/callout_layout.h"

#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

const QSizeF kShown(360, 640);

CalloutList longCallouts(int count) {
  CalloutList list;
  for (int i = 0; i < count; ++i) {
    std::string text = "Callout " + std::to_string(i) + " ";
    while (text.size() < 180) text += "keeps drinks cold ";
    text.resize(180);
    PhotoCalloutOptions o;
    o.x = 0.2 + 0.03 * (i % 20);
    o.y = 0.2 + 0.03 * (i % 19);
    o.width = 0.6;
    o.size = 0.04;
    o.rotation = -8 + (i % 9) * 2;
    o.manualPlacement = true;
    o.arrow = CalloutArrow{QPointF(o.x, o.y + 0.05), QPointF(0.3, 0.6), QPointF(0.5, 0.7)};
    list.emplace_back(text, o);
  }
  return list;
}

struct Bench {
  explicit Bench(int count) {
    CalloutEditorInputs in;
    in.layers = longCallouts(count);
    editor = std::make_unique<CalloutEditor>(std::move(in));
    model.setEditor(editor.get());
    painter.setModel(&model);
    painter.setSize(kShown);
  }
  std::unique_ptr<CalloutEditor> editor;
  CalloutEditorModel model;
  EditorPainterItem painter;
};

void BM_EditorCalloutLayoutFloor(benchmark::State& state) {
  CalloutList list = longCallouts(int(state.range(0)));
  for (auto _ : state)
    for (const PhotoCallout& c : list) benchmark::DoNotOptimize(calloutLayout(c, kShown));
}
BENCHMARK(BM_EditorCalloutLayoutFloor)->Arg(20)->Arg(256)->Unit(benchmark::kMicrosecond);

// A press on empty photo with the arrow tool: handles, the arrow body and every caption are tried.
void BM_EditorStartDrag(benchmark::State& state) {
  Bench b(int(state.range(0)));
  b.editor->select(0);
  b.editor->setTool("arrow");
  for (auto _ : state) {
    b.editor->startDrag(QPointF(355, 635), kShown);
    benchmark::DoNotOptimize(b.editor->handlePositions(kShown));
    b.editor->finishDrag();
  }
}
BENCHMARK(BM_EditorStartDrag)->Arg(20)->Arg(256)->Unit(benchmark::kMicrosecond);

// One movement of a grabbed caption: drag, change, and the painter's new signature.
void BM_EditorDragStep(benchmark::State& state) {
  Bench b(int(state.range(0)));
  int last = int(state.range(0)) - 1;
  QPointF centre = calloutLayout(b.editor->layers()[std::size_t(last)], kShown).center;
  b.editor->startDrag(centre, kShown);
  if (b.editor->dragTarget() != "text") state.SkipWithError("the press grabbed no caption");
  double step = 0.5;
  for (auto _ : state) {
    b.editor->drag(QPointF(step, 0), kShown);
    step = -step;
    benchmark::DoNotOptimize(b.painter.signature());
  }
  b.editor->finishDrag();
}
BENCHMARK(BM_EditorDragStep)->Arg(20)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_EditorUndoRedo(benchmark::State& state) {
  Bench b(int(state.range(0)));
  b.editor->change([](CalloutList& l) { l[0].setX(0.5); });
  for (auto _ : state) {
    b.editor->undo();
    b.editor->redo();
  }
}
BENCHMARK(BM_EditorUndoRedo)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
