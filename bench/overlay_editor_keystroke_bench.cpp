// One keystroke in the classic editor's text field on a photo with 20 callouts: the checked
// text, the working copy's change with its history snapshot and identities, and the painter's
// new signature; beside it, building the snapshot text alone. A keystroke should stay under 2 ms.
#include "base/json.h"
#include "editors/callout_editor.h"
#include "editors/overlay_editor.h"
#include "editors/ui/editor_canvas_items.h"

#include <benchmark/benchmark.h>

namespace {

using namespace korvel;

const QSizeF kShown(360, 640);

CalloutList twentyCallouts() {
  CalloutList list;
  for (int i = 0; i < 20; ++i) {
    PhotoCalloutOptions o;
    o.x = 0.2 + 0.03 * i;
    o.y = 0.2 + 0.03 * i;
    o.width = 0.6;
    o.size = 0.04;
    o.manualPlacement = true;
    o.arrow = CalloutArrow{QPointF(o.x, o.y + 0.05), QPointF(0.3, 0.6), QPointF(0.5, 0.7)};
    list.emplace_back("Callout " + std::to_string(i) + " keeps drinks cold for hours", o);
  }
  return list;
}

void BM_ClassicEditorKeystroke(benchmark::State& state) {
  CalloutEditorInputs in;
  in.layers = twentyCallouts();
  in.calloutIdentity = true;
  CalloutEditor editor(std::move(in));
  OverlayEditor view(&editor);
  CalloutEditorModel model;
  model.setEditor(&editor);
  EditorPainterItem painter;
  painter.setModel(&model);
  painter.setSize(kShown);
  editor.select(10);
  const QString base = QStringLiteral("Leakproof lid with a soft grip ");
  int n = 0;
  for (auto _ : state) {
    view.setText(base + QString::number(n++ % 100));
    benchmark::DoNotOptimize(painter.signature());
  }
}
BENCHMARK(BM_ClassicEditorKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ClassicEditorSnapshotTextAlone(benchmark::State& state) {
  const CalloutList list = twentyCallouts();
  for (auto _ : state) {
    Json records = Json::array();
    for (const PhotoCallout& c : list) records.push_back(c.toJson());
    benchmark::DoNotOptimize(writeJson(records));
  }
}
BENCHMARK(BM_ClassicEditorSnapshotTextAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
