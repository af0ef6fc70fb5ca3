#pragma once
// The "Processing" panel of the Connections page: which processor runs the next AI job, the state
// of the NAS, the PC and this device, the processing policy, connecting a processor, refreshing the
// checks and the project sync line. Everything it shows is read from the linked library at each of
// its notifications; the panel keeps only its busy flags and one message.

#include "base/task.h"
#include "linked_library/execution_policy.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class LinkedKorvel;

namespace panel_texts {
inline constexpr const char* kFailed = "Could not update the connection. Your saved work is kept.";
inline constexpr const char* kCouldNotCheck = "Could not check this korvel. Check its connection or reconnect it.";
inline constexpr const char* kWaiting = "Next: waiting for a processor";
inline constexpr const char* kLocalNote = "Keep the app open during local jobs.";
}  // namespace panel_texts

// What a processor's issue text means to the user.
struct ProcessorIssue {
  std::string text;
  bool reconnect = false;
  static ProcessorIssue from(const std::string& issue);
};

// "NAS", "PC" or "Local".
std::string processorKindLabel(const std::string& kind);
// The library's rows with a placeholder for each missing kind, NAS rows first, then PC, then this device.
std::vector<KorvelProcessorStatus> panelProcessors(const std::vector<KorvelProcessorStatus>& rows);
bool processorMissing(const KorvelProcessorStatus& row);
bool processorReady(const KorvelProcessorStatus& row);
// The processor of the next AI job under `policy`, or none.
std::optional<KorvelProcessorStatus> nextProcessor(const std::vector<KorvelProcessorStatus>& rows,
                                                   KorvelExecutionPolicy policy);
// The row a kind's line shows; none when the kind has no row.
std::optional<KorvelProcessorStatus> selectedProcessor(const std::vector<KorvelProcessorStatus>& rows,
                                                       const std::string& kind);
std::string processorStatusText(const KorvelProcessorStatus& row);

class ConnectionStatusPanel final : public QObject, public std::enable_shared_from_this<ConnectionStatusPanel> {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(int policyIndex READ policyIndex NOTIFY changed)
  Q_PROPERTY(QString nextText READ nextText NOTIFY changed)
  Q_PROPERTY(bool localNote READ localNote NOTIFY changed)
  Q_PROPERTY(QVariantList kinds READ kinds NOTIFY changed)
  Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY changed)
  Q_PROPERTY(QString refreshText READ refreshText NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  using NasAction = std::function<Task<>()>;
  using ProcessorAction = std::function<Task<>(KorvelProcessorStatus)>;
  using Opener = std::function<Task<>()>;

  // `nas` may be empty (no NAS connection offered); `diagnostics` opens the diagnostics page.
  static std::shared_ptr<ConnectionStatusPanel> create(std::shared_ptr<LinkedKorvel> library, NasAction nas,
                                                       ProcessorAction processor, Opener diagnostics = {});
  ~ConnectionStatusPanel() override;
  // The panel is no longer shown: nothing later touches it.
  void dispose();

  std::vector<KorvelProcessorStatus> processors() const;
  KorvelExecutionPolicy policy() const;
  bool busy() const;
  int policyIndex() const { return int(policy()); }
  QString nextText() const;
  bool localNote() const;
  // One entry per kind: kind, label, status, highlighted, action ("" for none), detailsTooltip.
  QVariantList kinds() const;
  QString syncStatus() const;
  QString refreshText() const { return busy() ? QStringLiteral("Checking…") : QStringLiteral("Refresh"); }
  QString message() const { return message_; }
  bool opening() const { return opening_; }

  // 0 automatic, 1 NAS/PC only, 2 local only.
  Q_INVOKABLE void choosePolicy(int index);
  Q_INVOKABLE void refresh();
  // The button of a kind's line.
  Q_INVOKABLE void rowAction(const QString& kind);
  // The details sheet of a kind: title and one entry per row (label, lines, action "" for none).
  Q_INVOKABLE QVariantMap details(const QString& kind) const;
  // The details sheet closed with the button of the kind's row at `index`.
  Q_INVOKABLE void detailsAction(const QString& kind, int index);
  Q_INVOKABLE QStringList processingSheet() const;
  Q_INVOKABLE QStringList syncSheet() const;
  Q_INVOKABLE void openDiagnostics();

 Q_SIGNALS:
  void changed();

 private:
  ConnectionStatusPanel(std::shared_ptr<LinkedKorvel> library, NasAction nas, ProcessorAction processor, Opener diagnostics);
  using Action = std::function<Task<>()>;
  // The action of a kind's selected row, or none.
  Action rowActionOf(const KorvelProcessorStatus& row) const;
  Action detailsActionOf(const KorvelProcessorStatus& row) const;
  void run(Action action);
  void openConnection(Action action);
  // Clears `flag` when the action ends, unless the panel went away meanwhile.
  static Task<> runOn(std::weak_ptr<ConnectionStatusPanel> weak, Action action, bool ConnectionStatusPanel::*flag);

  std::shared_ptr<LinkedKorvel> library_;
  NasAction nas_;
  ProcessorAction processor_;
  Opener diagnostics_;
  QMetaObject::Connection listening_;
  QString message_;
  bool busy_ = false, opening_ = false, shown_ = true;
};

}  // namespace korvel
