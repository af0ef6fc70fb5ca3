#pragma once
// The account's Text & Arrows settings: the AI model, the placement engine and the switch that
// asks new slideshows for 2.0 photo composition. One object per account generation; each keeps
// the preference opener of the account it was made for, and its value moves only after the
// store has confirmed a write.

#include "base/json.h"
#include "base/task.h"
#include "cloud/preference_scope.h"
#include "runtime/serial_future_queue.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class KorvelApi;

inline constexpr const char* kOverlayEngineKey = "overlay_placement_engine";
inline constexpr const char* kOverlayModelKey = "text_arrow_model";
inline constexpr const char* kOverlayPlacementV2Key = "overlay_placement_v2_beta";

inline constexpr int kOverlayEngines[] = {1, 11, 12, 4};  // the choice sheet's order

// A stored engine text read by the settings' rule: one of 1, 11, 12, 4, else 1.
int readOverlayEngine(const std::optional<QString>& stored);

class OverlayModelSetting final : public QObject {
  Q_OBJECT

 public:
  // The current account's object; a fresh one after every account switch.
  static std::shared_ptr<OverlayModelSetting> instance();
  explicit OverlayModelSetting(KorvelPreferencesOpener preferences = {});

  int engine() const { return engine_; }
  const std::string& model() const { return model_; }

  void load();
  // Waits for the engine writes queued so far, then reads the stored engine afresh.
  Task<int> capturePlacementEngine();
  std::string modelFor(int engine) const;
  std::string selected() const { return modelFor(engine_); }
  // An id outside the catalogue throws ApiException before anything is queued.
  Task<> select(std::string id);
  // Another engine than 1, 11, 12 or 4 throws std::invalid_argument before anything is queued.
  Task<> setEngine(int engine);

  bool usesGeminiLandmarks() const { return engine_ == 3 || engine_ == 4; }
  bool usingLandmarkDefaultModel() const;
  static bool supportsDirectNotes(int engine) { return engine == 11 || engine == 12; }
  static std::string displayVersion(int engine);

 Q_SIGNALS:
  void changed();

 private:
  static Task<> writeModel(QPointer<OverlayModelSetting> self, KorvelPreferencesOpener preferences, std::string id);
  static Task<> writeEngine(QPointer<OverlayModelSetting> self, KorvelPreferencesOpener preferences, int engine);

  KorvelPreferencesOpener preferences_;
  int engine_ = 1;
  std::string model_;
  SerialFutureQueue engineWrites_;
  SerialFutureQueue modelWrites_;
};

class OverlayPlacementSetting final : public QObject {
  Q_OBJECT

 public:
  static std::shared_ptr<OverlayPlacementSetting> instance();
  explicit OverlayPlacementSetting(KorvelPreferencesOpener preferences = {});

  bool enabled() const { return enabled_; }
  void load();
  // Turns the switch on; a refused write throws StateException and leaves it off.
  Task<> setEnabled();

 Q_SIGNALS:
  void changed();

 private:
  static Task<> writeEnabled(QPointer<OverlayPlacementSetting> self, KorvelPreferencesOpener preferences);

  KorvelPreferencesOpener preferences_;
  bool enabled_ = false;
  SerialFutureQueue writes_;
};

inline constexpr const char* kCalloutCompositionUnsupported =
    "This korvel does not support Text and Arrows 2.0 photo composition. Update or connect a compatible korvel "
    "before creating this slideshow. No project was created.";

// Before a project-create request that asks for 2.0 photo composition: the processor must say
// it supports it. Requests that do not ask send nothing.
Task<> ensureCalloutCompositionSupport(std::shared_ptr<KorvelApi> api, Json request);

}  // namespace korvel
