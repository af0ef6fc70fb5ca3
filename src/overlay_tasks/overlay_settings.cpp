/*
 * Loads and stores the account's overlay model, placement engine and 2.0 composition switch, and
 * checks a processor's support before a 2.0 request. A setter puts a write step on a serial queue;
 * the step waits for the store, then updates the field and emits changed(). Model and engine have
 * separate queues, so neither waits for the other, while writes to one setting keep their order.
 * The steps hold the preference opener and a QPointer instead of the object itself, so a pending
 * write can finish after the object is gone.
 */
#include "overlay_tasks/overlay_settings.h"

#include "api/korvel_api.h"
#include "base/api_exception.h"
#include "base/platform/preference_store.h"
#include "base/state_exception.h"
#include "base/text_units.h"
#include "cloud/account_state.h"
#include "overlay/planning/overlay_model.h"

#include <QPointer>

#include <stdexcept>

namespace korvel {
namespace {

// Unlike OverlayModel::resolve, an id that is missing or no longer in the catalogue does not throw
// here but falls back to the first model. The stored text is left as it is.
std::string storedModel(const std::optional<QString>& stored) {
  if (stored) {
    const std::string id = utf8(*stored);
    for (const OverlayModel& model : OverlayModel::list()) {
      if (model.id == id) return id;
    }
  }
  return std::string(OverlayModel::list()[0].id);
}

// The chains' steps are plain coroutines with their arguments by value: a lambda coroutine's
// captures would die with the lambda while the step still waits on the store.
Task<int> storedEngine(KorvelPreferencesOpener preferences) {
  co_return readOverlayEngine(preferences()->getString(kOverlayEngineKey));
}

}  // namespace

// "12" gives 12, while "3", "abc" and a missing value each give 1.
int readOverlayEngine(const std::optional<QString>& stored) {
  bool ok = false;
  const int value = stored ? stored->toInt(&ok, 10) : 0;
  if (!ok) return 1;
  for (int engine : kOverlayEngines) {
    if (engine == value) return value;
  }
  return 1;
}

std::shared_ptr<OverlayModelSetting> OverlayModelSetting::instance() {
  static KorvelAccountState<OverlayModelSetting> current([] { return std::make_shared<OverlayModelSetting>(); });
  return current.value();
}

// Until load() runs, the object reports engine 1 and the catalogue's first model. An empty opener
// means the current account's is captured now, not at the first write.
OverlayModelSetting::OverlayModelSetting(KorvelPreferencesOpener preferences)
    : preferences_(preferences ? std::move(preferences) : captureKorvelPreferences()),
      model_(OverlayModel::list()[0].id) {}

void OverlayModelSetting::load() {
  const std::shared_ptr<PreferenceStore> store = preferences_();
  engine_ = readOverlayEngine(store->getString(kOverlayEngineKey));
  model_ = storedModel(store->getString(kOverlayModelKey));
  // Emitted once both fields are set, so a listener does not see a new engine beside an old model.
  Q_EMIT changed();
}

Task<int> OverlayModelSetting::capturePlacementEngine() {
  // Queued behind the engine writes; a refused one does not stop the capture.
  KorvelPreferencesOpener preferences = preferences_;
  // The lambda holds a copy of the opener and not `this`, because the step may start after the
  // object has been destroyed.
  return engineWrites_.run([preferences] { return storedEngine(preferences); });
}

Task<> OverlayModelSetting::writeModel(QPointer<OverlayModelSetting> self, KorvelPreferencesOpener preferences,
                                       std::string id) {
  const bool wrote = co_await preferences()->setString(kOverlayModelKey, qtext(id));
  if (!wrote) throw StateException("Could not save the model setting.");
  // The QPointer turns null if the object was destroyed during the wait. The preference is stored
  // by then, and only the update in memory is skipped.
  if (self) {
    self->model_ = id;
    Q_EMIT self->changed();
  }
}

Task<> OverlayModelSetting::writeEngine(QPointer<OverlayModelSetting> self, KorvelPreferencesOpener preferences,
                                        int engine) {
  // Stored as decimal text, the form readOverlayEngine parses: engine 11 becomes "11".
  const bool wrote = co_await preferences()->setString(kOverlayEngineKey, QString::number(engine));
  if (!wrote) throw StateException("Could not save the placement engine.");
  if (self) {
    self->engine_ = engine;
    Q_EMIT self->changed();
  }
}

Task<> OverlayPlacementSetting::writeEnabled(QPointer<OverlayPlacementSetting> self,
                                             KorvelPreferencesOpener preferences) {
  const bool wrote = co_await preferences()->setBool(kOverlayPlacementV2Key, true);
  if (!wrote) throw StateException("Could not save the placement setting.");
  if (self) {
    self->enabled_ = true;
    Q_EMIT self->changed();
  }
}

// Engines 3 and 4 work with Gemini models only, so another saved choice is replaced by the
// catalogue's first entry, which must therefore stay a Gemini model. `model_` is not touched: with
// a GPT model saved, modelFor(4) gives the first entry and modelFor(11) still gives the GPT model.
std::string OverlayModelSetting::modelFor(int engine) const {
  if ((engine == 3 || engine == 4) && OverlayModel::resolve(model_).provider != "gemini") {
    return std::string(OverlayModel::list()[0].id);
  }
  return model_;
}

// Must keep the same condition as modelFor, or the sheet's explanation would contradict the model
// in use.
bool OverlayModelSetting::usingLandmarkDefaultModel() const {
  return usesGeminiLandmarks() && OverlayModel::resolve(model_).provider != "gemini";
}

std::string OverlayModelSetting::displayVersion(int engine) {
  if (engine == 4) return "2.0";
  if (engine == 11) return "1.1";
  if (engine == 12) return "1.2";
  return std::to_string(engine) + ".0";
}

// Not a coroutine itself, so an unknown id throws at the call and not when the task is awaited.
Task<> OverlayModelSetting::select(std::string id) {
  OverlayModel::resolve(id);  // throws before anything is queued
  QPointer<OverlayModelSetting> guard(this);
  KorvelPreferencesOpener preferences = preferences_;
  return modelWrites_.run([guard, preferences, id] { return writeModel(guard, preferences, id); });
}

Task<> OverlayModelSetting::setEngine(int engine) {
  bool allowed = false;
  for (int known : kOverlayEngines) allowed = allowed || known == engine;
  if (!allowed) {
    throw std::invalid_argument("Unsupported placement engine (version: " + std::to_string(engine) + ")");
  }
  QPointer<OverlayModelSetting> guard(this);
  KorvelPreferencesOpener preferences = preferences_;
  return engineWrites_.run([guard, preferences, engine] { return writeEngine(guard, preferences, engine); });
}

std::shared_ptr<OverlayPlacementSetting> OverlayPlacementSetting::instance() {
  static KorvelAccountState<OverlayPlacementSetting> current(
      [] { return std::make_shared<OverlayPlacementSetting>(); });
  return current.value();
}

OverlayPlacementSetting::OverlayPlacementSetting(KorvelPreferencesOpener preferences)
    : preferences_(preferences ? std::move(preferences) : captureKorvelPreferences()) {}

void OverlayPlacementSetting::load() {
  // A switch that was not stored yet reads as off.
  enabled_ = preferences_()->getBool(kOverlayPlacementV2Key).value_or(false);
  Q_EMIT changed();
}

Task<> OverlayPlacementSetting::setEnabled() {
  QPointer<OverlayPlacementSetting> guard(this);
  KorvelPreferencesOpener preferences = preferences_;
  return writes_.run([guard, preferences] { return writeEnabled(guard, preferences); });
}

Task<> ensureCalloutCompositionSupport(std::shared_ptr<KorvelApi> api, Json request) {
  const Json& asked = field(request, "callout_composition_version");
  // Only a request for exactly version 2 is checked; the text "2" or another number returns
  // without a call to the processor.
  if (!(asked.is_number() && asked.get<double>() == 2)) co_return;
  const Json config = co_await api->get("/config");
  const Json& version = field(config, "callout_composition_version");
  // The processor may be newer than the request: 2 or 3 passes, while 1, a missing version or a
  // reply that is not an object is refused. An error from the call itself passes to the caller
  // unchanged.
  if (config.is_object() && version.is_number() && version.get<double>() >= 2) co_return;
  throw ApiException(kCalloutCompositionUnsupported);
}

}  // namespace korvel
