#pragma once
// What the creation controllers reach of the home: its setup and the few home fields they read
// and set, its one state change, the busy action, toasts, preferences and the client. The shell
// implements it over the home's state.

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/platform/preference_store.h"
#include "base/task.h"
#include "creation/creation_setup.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

// Query entries of a GET, texts as sent.
using CreationQuery = std::vector<std::pair<std::string, std::string>>;

// The visible page: a start or resume that waited gives up when it changed.
struct CreationPlace {
  bool dashboard = true;
  int tab = 0;
  std::optional<QString> section;
  bool batchSection = false;
  bool operator==(const CreationPlace&) const = default;
};

// The home's own fields that the creation reads and sets.
struct CreationHomeFields {
  CreationPlace place;
  bool busy = false;
  QString busyLabel = QStringLiteral("Working…");
  QString error;
  QString restoreError;
  bool connected = false;
  int pageGeneration = 0;
  bool settingsOpen = false;
  bool importingOwnPhotos = false;
  bool submittingBatch = false;
};

// A question asked in a dialog on the route stack: the index of the button chosen, none when
// closed without one.
struct CreationQuestion {
  QString title, text;
  QStringList buttons;
  int emphasised = -1;
  // Object names of the buttons, by index; empty: unnamed.
  QStringList keys{};
};

class CreationHost {
 public:
  virtual ~CreationHost() = default;
  virtual const CreationSetup& setup() const = 0;
  virtual CreationHomeFields home() const = 0;
  // One state change of the home (one rebuild, one page-history step).
  virtual void changeState(const std::function<void(CreationSetup&, CreationHomeFields&)>& change) = 0;
  // Shown, not disposed and still in the account scope it was built for.
  virtual bool mounted() const = 0;
  virtual std::shared_ptr<PreferenceStore> preferences() const = 0;
  virtual Task<> action(QString label, std::function<Task<>()> body) = 0;
  virtual void notice(const QString& message) = 0;
  virtual QString newId() const = 0;
  // The workspace id of the client, else its base + "|" + fingerprint ("null" for none).
  virtual QString draftWorkspace() const = 0;
  virtual std::optional<std::string> workspaceId() const = 0;
  virtual bool inProcessHandler() const = 0;
  virtual bool productFirstLayout() const = 0;
  virtual Completer<bool> draftRestored() const = 0;
  virtual Task<Json> get(std::string path) = 0;
  virtual Task<Json> patch(std::string path, Json body) = 0;
  virtual Task<std::optional<int>> ask(CreationQuestion question) = 0;
  virtual void resetPageScrollAfterBuild() = 0;
  // Why a workflow control is disabled (the review's rule: busy, planning, running photos).
  virtual QString controlReason() const = 0;
  // Whether the signed-in account has a token and an account id.
  virtual bool accountSignedIn() const { return false; }

 private:
  static Task<Json> refusedGet() {
    throw ApiException("This screen cannot send product requests.");
    co_return Json();
  }

 public:
  // A GET with a query; a host without one refuses it.
  virtual Task<Json> getWith(std::string path, CreationQuery query) {
    (void)path, (void)query;
    return refusedGet();
  }
  // Remembers a used input under its field name (remembered entries).
  virtual void rememberInput(const QString& field, const QString& value) { (void)field, (void)value; }
  // Takes the keyboard focus from the text fields.
  virtual void releaseFocus() {}
  // The milestones tracker sees a project record a step just saved; a host without one records nothing.
  virtual void recordProjectMilestones(const Json& project) { (void)project; }
  // Puts a text on the clipboard.
  virtual void copyText(const QString& text) { (void)text; }
  // A success toast with a detail line and the link icon.
  virtual void linkNotice(const QString& message, const QString& detail) {
    (void)detail;
    notice(message);
  }
};

}  // namespace korvel
