/*
 * Builds a CalloutEditor whose callbacks lead into FakeEditorHost, which records the layers it
 * receives as JSON text. A test calls open(), sets the host's failure or slow flags, acts on the
 * editor and then reads the host's lists. A slow call stays pending until finishOne() or the
 * teardown releases it. advance() moves the fake clock and then runs the events that became due.
 */
#pragma once
// A callout editor over a fake clock, a fake host and fake surroundings.

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json.h"
#include "editors/callout_editor.h"
#include "overlay/model/overlay_render_preparation.h"
#include "support/async.h"
#include "support/fake_clock.h"
#include "support/fake_editor_surroundings.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

// The text must be valid JSON, as the parse result is dereferenced unchecked.
inline CalloutList calloutsOf(const char* json) { return parseCallouts(*parseJson(json), true); }

inline std::string layersText(const CalloutList& layers) {
  Json list = Json::array();
  for (const PhotoCallout& c : layers) list.push_back(c.toJson());
  return writeJson(list);
}

// The host's callbacks: records each call's layers; a call may fail or wait for the test.
struct FakeEditorHost {
  std::vector<std::string> drafts;
  std::vector<std::string> saves;
  std::vector<int> steps;
  std::optional<std::string> draftFailure;
  std::optional<std::string> saveFailure;
  std::optional<std::string> stepFailure;
  bool slowDrafts = false;
  bool slowSaves = false;
  std::deque<Completer<void>> waiting;  // in call order

  // Layers and failure are taken by value, so they outlive the wait and later changes to the flags
  // do not reach a call already made. The call is recorded before it waits or throws, so failed
  // calls count too.
  static Task<> receive(FakeEditorHost* host, std::vector<std::string>* calls, std::string layers,
                        std::optional<std::string> failure, bool slow) {
    calls->push_back(std::move(layers));
    if (slow) {
      Completer<void> done;
      host->waiting.push_back(done);
      co_await done.wait();
    }
    if (failure) throw ApiException(*failure);
  }
  // Lets the oldest waiting call finish.
  void finishOne() {
    // Needs a waiting call. It leaves the queue before it completes, because the resumed code may
    // queue another.
    Completer<void> done = waiting.front();
    waiting.pop_front();
    done.complete();
    processEvents();
  }

  // The callbacks keep `this`, so the host must not move while the editor lives. They read the
  // flags at each call, so a test may set them after open().
  void wire(CalloutEditorInputs& in) {
    in.onDraft = [this](CalloutList l) { return receive(this, &drafts, layersText(l), draftFailure, slowDrafts); };
    in.onSave = [this](CalloutList l) { return receive(this, &saves, layersText(l), saveFailure, slowSaves); };
    in.onPhotoStep = [this](int step) {
      // A step is recorded twice: its number here, and "step" among the saves.
      steps.push_back(step);
      return receive(this, &saves, "step", stepFailure, false);
    };
  }
};

class EditorFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    editor.reset();
    while (!host.waiting.empty()) host.finishOne();  // no coroutine is left waiting
    AppLifecycle::instance().setState(AppLifecycleState::resumed);
  }

  CalloutEditor& open(CalloutList layers, bool identity = false) {
    CalloutEditorInputs in;
    in.layers = std::move(layers);
    in.calloutIdentity = identity;
    in.surroundings = surroundings;
    in.clock = &clock;
    in.renderPreparation = &preparation;
    host.wire(in);
    editor = std::make_unique<CalloutEditor>(std::move(in));
    return *editor;
  }

  // A checkpointed edit that moves the first callout by `dx`.
  void nudge(double dx = 0.01) {
    editor->change([dx](CalloutList& l) { l[0].setX(l[0].x() + dx); });
  }

  void advance(int ms) {
    clock.advance(std::chrono::milliseconds(ms));
    processEvents();
  }

  // Must stay above appClock, which is built from it in declaration order.
  FakeClock clock;
  ScopedAppClock appClock{clock};
  OverlayRenderPreparation preparation;
  FakeEditorHost host;
  std::shared_ptr<FakeEditorSurroundings> surroundings = std::make_shared<FakeEditorSurroundings>();
  std::unique_ptr<CalloutEditor> editor;
};

inline const char* kTwoCallouts =
    R"([{"text":"Leakproof lid","x":0.3,"y":0.3,"width":0.5,"size":0.064,"rotation":-8,"arrow":null,"manualPlacement":true},
        {"text":"Soft grip","x":0.7,"y":0.7,"width":0.5,"size":0.064,"rotation":7,"arrow":null,"manualPlacement":true}])";

}  // namespace korvel::testing
