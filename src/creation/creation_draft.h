#pragma once
// Saving and restoring the creation draft. Every save goes through one chain of writes per home,
// so the stored draft is always the last snapshot taken; a caller that must not go on before the
// setup is stored (the create request) awaits its own write, and a refused write fails it.

#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <memory>
#include <optional>

namespace korvel {

inline const QString kDraftNotSavedText =
    QStringLiteral("Could not save this setup. Check device storage before creating the project.");
inline const QString kDraftIdentityNotSavedText = QStringLiteral(
    "Could not save this setup and request identity. No project request was sent. Check device storage and retry.");
inline const QString kSetupNotReadyText = QStringLiteral("The saved setup is not ready. Restart the app and try again.");

class CreationDraft {
 public:
  CreationDraft() = default;
  ~CreationDraft() { *alive_ = false; }
  CreationDraft(const CreationDraft&) = delete;
  CreationDraft& operator=(const CreationDraft&) = delete;
  void attach(CreationHost* host) { host_ = host; }

  // Saves the current setup; returns at once. Saves nobody awaits are coalesced: the snapshot is
  // taken and written once typing rests for 400 ms, and at most 3 s after the first of them, so
  // a keystroke does not pay for encoding and storing a large product each time.
  void saveDraft();
  // Writes a coalesced save now (the home's disposal, and tests); a setup the store already
  // holds is not written again.
  void flush();
  bool savePending() const { return resting_; }
  // Completes when this snapshot is stored; fails with kDraftIdentityNotSavedText.
  Task<> writeWorkflowDraft(Json snapshot);
  Json snapshot() const;
  bool orderedPath() const { return orderedPath_; }

  // The load's steps: the saved draft, or the account's defaults when none is stored.
  void restoreDraft(const QString& draftJson);
  void applyFreshAccountDefaults();

  // Whether the draft was restored; a toast says why not.
  Task<bool> waitForLocalDraft();
  // Shows the workflow with the restored setup unless the user moved meanwhile.
  Task<> resumeDraft();

  // Writes still waiting in the chain (the benchmark and tests look at it).
  int pendingWrites() const { return writes_->pending; }

  // The chain's account, shared with its steps.
  struct Writes {
    int pending = 0;
    std::optional<QString> lastQueued;
    bool lastFailed = false;
  };

 private:
  Task<> chained(QString text, bool direct);
  Task<> writeDraftText(QString text);
  bool alreadyStored(const QString& text) const;
  static Task<> saveOrdered(CreationDraft* self, std::shared_ptr<bool> alive, QString text);

  CreationHost* host_ = nullptr;
  std::unique_ptr<Timer> timer_;
  bool resting_ = false;
  Duration firstResting_{};
  Completer<void> tail_ = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
  bool orderedPath_ = false;
  std::shared_ptr<Writes> writes_ = std::make_shared<Writes>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
