/*
 * Copies the creative fields of a setup into named JSON records, stores the list of them, and puts
 * a chosen record back into the setup. Saving and deleting build a new list, wait for store, and
 * hand the list to the setup only on success. Applying goes the other way: it brings the record's
 * values into range, saves the draft, and then sends the record's hashtags to the caption
 * settings. The coroutines keep a copy of the alive flag and test it after a wait, before they use
 * a member again.
 */
#include "creation/creative_presets.h"

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/json_values.h"
#include "base/task_failures.h"
#include "base/text_units.h"
#include "creation/creation_draft.h"
#include "creation/scene_table.h"
#include "device_backend/shot_lookups.h"

#include <algorithm>

namespace korvel {

namespace {

// Every value of each shot turned into text.
Json shotTexts(const Json& shots) {
  // One record comes out for each one that goes in. A shot that is not an object becomes an empty
  // record, so it still counts when applyPreset compares the number of shots with the photo count.
  Json out = Json::array();
  for (const Json& shot : arr(shots)) {
    Json copy = Json::object();
    if (shot.is_object())
      for (const auto& [key, value] : shot.items()) copy[key] = textForm(value);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

Json readCreativePresets(const QString& stored) {
  const auto decoded = parseJson(utf8(stored));
  if (!decoded || !decoded->is_array()) return Json::array();
  for (const Json& entry : *decoded)
    if (!entry.is_object()) return Json::array();
  return *decoded;
}

Json creativePresetOf(const CreationSetup& s, const QString& name, const Json& customTags) {
  Json shots = Json::array();
  for (const Json& shot : arr(s.shots))
    shots.push_back(Json{{"title", text(shot, "title")}, {"prompt", text(shot, "prompt")}});
  return Json{{"name", utf8(name)},
              {"scene", s.scene},
              {"custom", utf8(s.customScene)},
              {"count", s.count},
              {"style", utf8(s.style)},
              {"scene_first", false},
              {"allow_hands", s.allowHands},
              {"shots", std::move(shots)},
              {"image_provider", utf8(s.imageProvider)},
              {"custom_tags", customTags.is_array() ? customTags : Json::array()}};
}

void CreativePresets::applyPresets(const QString& stored) {
  Json list = readCreativePresets(stored);
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.creativePresets = std::move(list); });
}

// Missing preferences, an exception and a refused write all end as false, so callers have one
// failure case to handle.
Task<bool> CreativePresets::store(Json list) {
  auto preferences = host_->preferences();
  if (!preferences) co_return false;
  try {
    auto writing = preferences->setString(QString::fromLatin1(kCreativePresetsKey), qtext(orderedJsonText(list)));
    co_return co_await std::move(writing);
  } catch (...) {
    co_return false;
  }
}

Task<> CreativePresets::openCreativePresets() {
  if (!dialogs_ || host_->home().busy) co_return;
  auto alive = alive_;
  auto choosing = dialogs_->choosePreset();
  const auto result = co_await std::move(choosing);
  // The flag comes first on purpose: host_ is a member, and reading it after this object was
  // destroyed would be invalid.
  if (!*alive || !host_->mounted() || !result) co_return;
  if (result->save) {
    co_await saveCreativePreset();
  } else if (result->preset.is_object()) {
    co_await applyPreset(result->preset);
  }
}

Task<> CreativePresets::saveCreativePreset() {
  if (!dialogs_) co_return;
  auto alive = alive_;
  auto asking = dialogs_->askPresetName();
  const auto name = co_await std::move(asking);
  if (!*alive || !host_->mounted() || !name || !presetNameUsable(*name)) co_return;
  co_await savePreset(name->trimmed());
}

Task<> CreativePresets::savePreset(QString name) {
  auto alive = alive_;
  CreativePresets* self = this;
  auto body = [self, alive, name]() -> Task<> {
    // The inner lambda captures nothing and takes its values as parameters, which are copied into
    // the coroutine's frame. Captures would live in the lambda object and could be gone when the
    // coroutine resumes after a wait.
    return [](CreativePresets* self, std::shared_ptr<bool> alive, QString name) -> Task<> {
      Json tags = Json::array();
      try {
        auto reading = self->host_->get("/caption/settings");
        const Json settings = co_await std::move(reading);
        if (const Json& t = field(settings, "custom_tags"); t.is_array()) tags = t;
      } catch (...) {
        // Not an error: the preset keeps an empty list.
      }
      if (!*alive) co_return;
      // The setup is read after the settings arrived, so the preset holds the setup as it stands
      // now, not as it was when saving began.
      const Json preset = creativePresetOf(self->host_->setup(), name, tags);
      Json list = Json::array();
      // A preset of the same name is replaced and moves to the end: saving B over A, B, C gives A,
      // C, B.
      for (const Json& p : arr(self->host_->setup().creativePresets))
        if (!fieldIsText(p, "name", utf8(name))) list.push_back(p);
      list.push_back(preset);
      // store gets a copy, because the same list is moved into the setup further down.
      auto storing = self->store(list);
      const bool stored = co_await std::move(storing);
      if (!*alive) co_return;
      if (!stored) throw ApiException(kPresetsNotSavedText.toStdString());
      if (self->host_->mounted())
        self->host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.creativePresets = std::move(list); });
      self->host_->notice(QStringLiteral("Creative preset saved."));
    }(self, alive, name);
  };
  auto acting = host_->action(QStringLiteral("Saving creative preset…"), body);
  co_await std::move(acting);
}

Task<> CreativePresets::deletePreset(QString name) {
  auto alive = alive_;
  // An unknown name leaves the list as it is, and it is still written.
  Json list = Json::array();
  for (const Json& p : arr(host_->setup().creativePresets))
    if (!fieldIsText(p, "name", utf8(name))) list.push_back(p);
  auto storing = store(list);
  const bool stored = co_await std::move(storing);
  if (!*alive || !host_->mounted()) co_return;
  // This does not run inside a host action as savePreset does, so it shows the failure itself
  // instead of throwing.
  if (!stored) {
    host_->notice(kPresetsNotSavedText);
    co_return;
  }
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) { s.creativePresets = std::move(list); });
}

Task<> CreativePresets::applyPreset(Json preset) {
  auto alive = alive_;
  host_->changeState([&](CreationSetup& s, CreationHomeFields&) {
    const auto scene = optionalInteger(preset, "scene");
    // Forced into the scene table's range because later code looks up the scene by this number; a
    // missing one becomes 0.
    s.scene = int(std::clamp<std::int64_t>(scene.value_or(0), 0, kSceneCount - 1));
    s.customScene = qtext(text(preset, "custom"));
    const auto count = optionalInteger(preset, "count");
    // A missing count becomes 5, and others are held to 3 to 7, so 9 becomes 7 and 1 becomes 3.
    s.count = int(std::clamp<std::int64_t>(count.value_or(5), 3, 7));
    s.style = qtext(text(preset, "style", utf8(kDefaultPhotoStyle)));
    s.allowHands = fieldIsTrue(preset, "allow_hands");
    s.shots = shotTexts(field(preset, "shots"));
    // There must be one shot per photo. A preset with 9 shots and a count of 9 is clamped to 7,
    // the sizes differ, and seven new ideas replace the shots. Scene, count and hands must be set
    // before this line, as the ideas are made from them.
    if (s.shots.size() != std::size_t(s.count)) s.shots = shotIdeas(s.count, utf8(sceneLabel(s.scene)), s.allowHands);
    s.imageProvider = QStringLiteral("gemini");
  });
  draft_->saveDraft();
  // Runs beside the rest: a failed write is ignored and does not stop the preset from being
  // applied. The store is passed as a parameter so that the coroutine keeps it alive until the
  // write ends.
  if (auto preferences = host_->preferences())
    ignoringFailure([](std::shared_ptr<PreferenceStore> p) -> Task<> {
      auto writing = p->setString(QStringLiteral("image_provider"), QStringLiteral("gemini"));
      co_await std::move(writing);
    }(preferences));
  // A preset without a hashtag array skips the request; an empty array still counts and is sent.
  if (const Json& tags = field(preset, "custom_tags"); tags.is_array()) {
    CreationHost* host = host_;
    Json body = Json{{"custom_tags", tags}};
    auto send = [host, body]() -> Task<> {
      return [](CreationHost* host, Json body) -> Task<> {
        auto patching = host->patch("/caption/settings", std::move(body));
        co_await std::move(patching);
      }(host, body);
    };
    auto acting = host_->action(QStringLiteral("Applying preset hashtags…"), send);
    co_await std::move(acting);
    if (!*alive) co_return;
  }
  host_->notice(QStringLiteral("Creative preset applied."));
}

}  // namespace korvel
