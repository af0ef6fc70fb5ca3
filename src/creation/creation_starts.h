#pragma once
// Starting a creation (continue the setup in progress, or a fresh one, asking when both make
// sense), resetting it, and "New project" on the review stage. Every start, reset and resume
// advances the page generation, so of overlapping ones only the last acts.

#include "base/json.h"
#include "base/task.h"
#include "creation/creation_host.h"

#include <QString>
#include <memory>
#include <optional>

namespace korvel {

class CreationDraft;

inline const QString kContinueSetupTitle = QStringLiteral("Continue your setup?");
inline const QString kContinueSetupText =
    QStringLiteral("You already have a slideshow setup in progress. Continue it, or start a fresh setup.");

// Sets the account's default photo count and hands choice on a fresh setup (account workspaces
// only); whether any was set.
bool applyFreshAccountCreationDefaults(const CreationHost& host, CreationSetup& setup);

// The layout setting is on, or the setup came from a shared product.
bool productFirstSetup(const CreationHost& host);

struct CreationReset {
  std::optional<QString> selectedScene;
  Json sharedProduct;  // null for none
  std::optional<QString> sharedUrl;
};

class CreationStarts {
 public:
  CreationStarts() = default;
  ~CreationStarts() { *alive_ = false; }
  CreationStarts(const CreationStarts&) = delete;
  CreationStarts& operator=(const CreationStarts&) = delete;
  void attach(CreationHost* host, CreationDraft* draft) {
    host_ = host;
    draft_ = draft;
  }

  Task<> beginCreation(std::optional<QString> sceneName);
  void resetCreationSetup(CreationReset reset = {});
  // The review stage's "New project", and a step back on the others.
  void resetWorkflow();
  void invalidateDiscoverSelection();
  // A tap on a tappable pill of the step bar: that stage, no error, and the draft saved when it
  // keeps its workflow part.
  void tapStep(int index);

 private:
  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvel
