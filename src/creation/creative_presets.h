#pragma once
// Creative presets: named copies of the creative part of a setup with the caption settings'
// custom hashtags, kept in the account's preferences. The list in memory changes only once its
// write was stored, so a refused write leaves both the stored and the shown list as they were.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <memory>
#include <optional>

namespace korvel {

class CreationDraft;

inline constexpr const char* kCreativePresetsKey = "creative_presets_v1";
inline constexpr int kPresetNameLimit = 60;  // UTF-16 units
inline const QString kPresetsNotSavedText =
    QStringLiteral("Could not save creative presets. Your saved presets are unchanged.");
inline const QString kNoPresetsText = QStringLiteral("No presets yet. Save your current setup to reuse it.");

// The stored list: a JSON array of objects, else an empty list.
Json readCreativePresets(const QString& stored);

// The preset of the current setup under a name (already trimmed), with the hashtags given.
Json creativePresetOf(const CreationSetup& setup, const QString& name, const Json& customTags);

// What the presets dialog closed with.
struct PresetsDialogResult {
  bool save = false;
  Json preset;  // the row tapped, null for none
};

// The dialogs the presets open; the screens implement them, tests fake them.
class CreativePresetsDialogs {
 public:
  virtual ~CreativePresetsDialogs() = default;
  // The list dialog; none when closed without a result. Its delete buttons call deletePreset.
  virtual Task<std::optional<PresetsDialogResult>> choosePreset() = 0;
  // The name dialog; none for "Cancel".
  virtual Task<std::optional<QString>> askPresetName() = 0;
};

class CreativePresets {
 public:
  CreativePresets() = default;
  ~CreativePresets() { *alive_ = false; }
  CreativePresets(const CreativePresets&) = delete;
  CreativePresets& operator=(const CreativePresets&) = delete;
  void attach(CreationHost* host, CreationDraft* draft, CreativePresetsDialogs* dialogs) {
    host_ = host;
    draft_ = draft;
    dialogs_ = dialogs;
  }

  // The load's step: the stored list, unreadable gives none.
  void applyPresets(const QString& stored);

  Task<> openCreativePresets();
  Task<> saveCreativePreset();
  // Saves under a trimmed, non-blank name (the name dialog's true answer).
  Task<> savePreset(QString name);
  // Removes every preset of that name once the shorter list is stored.
  Task<> deletePreset(QString name);
  Task<> applyPreset(Json preset);

  // The label of "Save preset" and whether it may run.
  static bool presetNameUsable(const QString& name) { return !name.trimmed().isEmpty(); }

 private:
  Task<bool> store(Json list);

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  CreativePresetsDialogs* dialogs_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
