#pragma once
// The "Create your batch" sheet's state: pasted product links become loaded product rows, each
// with its listed option and a number of slideshows, under photo settings shared by all of them.
// The unfinished setup is saved (debounced) in "batch_composer_v1"; once the user confirms the
// cost, the exact create requests are saved before they are queued, so a failure half-way is
// continued with the same request ids and never makes a second project. QML binds to it.

#include "base/json.h"
#include "base/task.h"
#include "batches/batch_queue.h"
#include "creation/creation_host.h"
#include "runtime/serial_future_queue.h"
#include "views/route_host.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;
class Timer;

inline constexpr const char* kBatchComposerKey = "batch_composer_v1";
inline constexpr int kBatchProductLimit = 20;
inline constexpr int kBatchCopiesLimit = 20;
inline constexpr std::size_t kBatchSceneTextLimit = 500;  // UTF-16 units
inline constexpr const char* kBatchDefaultScene = "Kitchen / food";

namespace batch_composer_texts {
inline constexpr const char* kUnsupportedVersion = "Choose a supported photo composition version.";
inline constexpr const char* kLoadFirst = "Load each product and choose its listed option first.";
inline constexpr const char* kRanges = "Choose 3\u20137 photos and 1\u201320 slideshows per product.";
inline constexpr const char* kPasteFirst = "Paste a TikTok Shop product link first.";
inline constexpr const char* kTooMany = "Queue up to 20 product links at a time.";
inline constexpr const char* kLoadFailed = "Could not load these links. Your setup is kept.";
inline constexpr const char* kIncomplete = "The listing returned incomplete product details. Try loading it again.";
inline constexpr const char* kProductFailed = "Could not load this product. Check your connection, then try again.";
inline constexpr const char* kOptionNoPhoto = "This option has no reference photo. Choose another listed option.";
inline constexpr const char* kChosenNoPhoto = "No reference photo for this option.";
inline constexpr const char* kConnectionChanged = "The connection changed. Load products again before queueing.";
inline constexpr const char* kDescribeCustom = "Describe your custom setting first.";
inline constexpr const char* kDetailsTooLong = "Keep scene details under 500 characters.";
inline constexpr const char* kChangedDuringConfirmation =
    "The connection changed during confirmation. Review the batch again.";
inline constexpr const char* kNotSaved = "Could not save this setup. Check free storage before queueing.";
inline constexpr const char* kNotCleared =
    "Your batch is queued. This setup could not be cleared; its saved IDs prevent duplicate requests.";
inline constexpr const char* kNotQueued =
    "Could not finish queueing. Your saved request IDs are kept; retry this setup.";
inline constexpr const char* kEditNotSaved = "Could not save this setup. Keep this screen open and check free storage.";
inline constexpr const char* kNotRestored =
    "The last unfinished setup could not be restored. Your queued projects are safe.";
inline constexpr const char* kReconnect = "Reconnect the original library to continue this saved, authorized batch.";
inline constexpr const char* kRestoring = "Restoring batch setup\u2026";
inline constexpr const char* kLoadingRow = "Loading product\u2026";
inline constexpr const char* kNotLoadedRow = "Not loaded yet. Press Load products.";
inline constexpr const char* kLockedNote =
    "This authorized batch is saved. Continue it with the same request IDs; settings are locked to prevent "
    "duplicate projects.";
}  // namespace batch_composer_texts

// One product row of the composer.
struct BatchProduct {
  std::string url;
  Json product;  // the "/products/detail" reply; null until loaded
  std::optional<std::string> variant;
  std::optional<std::string> problem;  // not saved
  int copies = 1;
  // Not saved either: its product request is running; the 1-based place of an earlier row of the
  // same product (0: none), which keeps this row from being queued until one of them goes.
  bool loading = false;
  int sameAs = 0;

  // {url, product, variant, copies}
  Json toJson() const;
  // Loaded with an id, its option chosen when it lists any, a reference photo for it, and no
  // earlier row of the same product.
  bool ready() const;
};

// "batch-", the time in microseconds, "-" and a secure random 32-bit number.
std::string newBatchIntent();
// "This is the same product as link <n>. …": the problem line of a row that repeats row n.
QString batchRepeatText(int earlier);
// What the rows lack before the batch can be queued ("2 links need attention; …"), or empty.
QString batchAttentionText(const std::vector<BatchProduct>& rows);
// The setting names in the scene table's order, "Custom" added when missing.
QStringList batchSettingNames();
int batchTotal(const std::vector<BatchProduct>& rows);

// One submission per copy of every row (rows in order, copies 1, 2, …), each request id
// <intent>-<row>-<copy>. Throws ApiException with the sentence shown.
std::vector<BatchSubmission> batchSubmissions(int compositionVersion, const std::string& sceneDetails,
                                              bool allowHands, const std::string& intent, int photos,
                                              const std::vector<BatchProduct>& rows, const std::string& actualScene);

// The cost confirmation: "Queue <total> slideshows?" and its text.
CreationQuestion batchCostQuestion(int photos, const std::vector<BatchProduct>& rows);

// What the composer reaches outside the queue.
struct BatchComposerEnvironment {
  std::shared_ptr<KorvelApi> api;  // product requests; its workspace id picks the creation defaults
  // The current account's Text & Arrows 2.0 beta switch.
  std::function<bool()> compositionV2;
  // The cost confirmation; the index of the button chosen, none when closed.
  std::function<Task<std::optional<int>>(CreationQuestion)> ask;
  // Called once the batch is queued, before the sheet closes.
  std::function<void()> onQueued;
};

class BatchComposer final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString links READ links NOTIFY changed)
  Q_PROPERTY(QString custom READ custom NOTIFY changed)
  Q_PROPERTY(QString constraints READ constraints NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rowViews NOTIFY changed)
  Q_PROPERTY(QStringList settings READ settings CONSTANT)
  Q_PROPERTY(QString scene READ scene NOTIFY changed)
  Q_PROPERTY(int sceneIndex READ sceneIndex NOTIFY changed)
  Q_PROPERTY(bool customScene READ customScene NOTIFY changed)
  Q_PROPERTY(int photos READ photos NOTIFY changed)
  Q_PROPERTY(QStringList photoChoices READ photoChoices CONSTANT)
  Q_PROPERTY(bool hands READ hands NOTIFY changed)
  Q_PROPERTY(QString notice READ notice NOTIFY changed)
  Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool canLoad READ canLoad NOTIFY changed)
  Q_PROPERTY(QString loadLabel READ loadLabel NOTIFY changed)
  Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
  Q_PROPERTY(QString settingsLine READ settingsLine NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString attention READ attention NOTIFY changed)
  Q_PROPERTY(QString queueLabel READ queueLabel NOTIFY changed)
  Q_PROPERTY(bool canQueue READ canQueue NOTIFY changed)
  Q_PROPERTY(bool closable READ closable NOTIFY changed)
  // The library whose photo loader reads the option pictures.
  Q_PROPERTY(QString photoScope READ photoScope CONSTANT)

 public:
  BatchComposer(std::shared_ptr<BatchQueue> queue, BatchComposerEnvironment environment, QObject* parent = nullptr);
  ~BatchComposer() override;

  // The sheet is up: the saved setup is read.
  void start();

  // ---- the state ----
  QString links() const { return links_; }
  QString custom() const { return custom_; }
  QString constraints() const { return constraints_; }
  const std::vector<std::shared_ptr<BatchProduct>>& productRows() const { return rows_; }
  std::vector<BatchProduct> rowValues() const;
  const std::string& intent() const { return intent_; }
  const std::string& scope() const { return scope_; }
  QString scene() const { return scene_; }
  int photos() const { return photos_; }
  bool hands() const { return hands_; }
  QString notice() const { return notice_; }
  bool restoring() const { return restoring_; }
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  bool saving() const { return saving_; }
  bool done() const { return done_; }
  bool linksDirty() const { return linksDirty_; }
  bool locked() const { return submission_.has_value(); }
  const std::optional<std::vector<BatchSubmission>>& submission() const { return submission_; }
  int total() const;
  // The scene a request carries: the setting, or the trimmed custom text for "Custom".
  std::string actualScene() const;

  // ---- what the sheet shows ----
  // Per row: title ("Link <n>" until loaded), url (while not loaded), state (loading or not loaded
  // yet), image, options (names), option (index or -1), onlyOption, copies, canFewer, canMore,
  // problem, and the tooltips removeTip, fewerTip, moreTip.
  QVariantList rowViews() const;
  QStringList settings() const;
  int sceneIndex() const;
  bool customScene() const;
  QStringList photoChoices() const;
  bool canLoad() const { return !loading_ && !busy_ && !restoring_ && !locked(); }
  QString loadLabel() const;
  bool canEdit() const { return !busy_ && !locked(); }
  bool canRemove() const { return !loading_ && !busy_ && !locked(); }
  QString settingsLine() const;
  QString summary() const;
  QString attention() const;
  QString queueLabel() const;
  bool canQueue() const;
  bool closable() const { return !busy_; }
  QString photoScope() const;

  // ---- edits (each saves 350 ms after the last) ----
  Q_INVOKABLE void setLinks(const QString& text);
  Q_INVOKABLE void setCustom(const QString& text);
  Q_INVOKABLE void setConstraints(const QString& text);
  Q_INVOKABLE void setScene(const QString& name);
  Q_INVOKABLE void setPhotos(int count);
  Q_INVOKABLE void setHands(bool allowed);
  Q_INVOKABLE void removeRow(int index);
  Q_INVOKABLE void chooseOption(int row, int option);
  Q_INVOKABLE void fewer(int row);
  Q_INVOKABLE void more(int row);
  Q_INVOKABLE void loadProducts() { (void)load(); }
  Q_INVOKABLE void queueBatch() { (void)submit(); }
  // Closes without queueing; refused while a submit runs.
  Q_INVOKABLE bool close();

  Task<> restore();
  Task<> load();
  Task<> submit();
  // Writes the setup as it is now, behind every earlier write.
  Task<> persist();
  Json snapshot() const;

  // Mounted: the sheet is shown; false disposes it (the setup is saved once more).
  void setShown(bool shown);
  bool shown() const { return mounted_; }
  std::function<void()> onFinish;
  std::function<void(bool busy)> onBusyChanged;

 Q_SIGNALS:
  void changed();

 private:
  struct LoadRun;
  static Task<> restoreOn(QPointer<BatchComposer> self);
  static Task<> loadOn(QPointer<BatchComposer> self);
  static Task<> loadWorker(QPointer<BatchComposer> self, std::shared_ptr<LoadRun> run);
  static Task<> submitOn(QPointer<BatchComposer> self);
  static Task<> writeSetup(SerialFutureQueue chain, std::optional<QString> owner, QString text);
  static Task<> persistQuietly(SerialFutureQueue chain, std::optional<QString> owner, QString text);
  // Mounted, same account, same preference-scope generation.
  bool current() const;
  // Marks a change: the sheet rebuilds and the save timer starts again.
  void edited();
  void setBusy(bool busy);
  void dispose();
  // Marks each row that repeats an earlier one: the same link identity, or the same loaded product.
  void markRepeats();

  std::shared_ptr<BatchQueue> queue_;
  BatchComposerEnvironment env_;
  QString links_, custom_, constraints_;
  std::vector<std::shared_ptr<BatchProduct>> rows_;
  std::string intent_;
  QString scene_ = QString::fromLatin1(kBatchDefaultScene);
  std::string scope_;
  QString notice_;
  int photos_ = 7;
  bool hands_ = false;
  bool saving_ = false, done_ = false, loading_ = false, busy_ = false;
  bool restoring_ = true;
  bool linksDirty_ = false;
  std::optional<std::vector<BatchSubmission>> submission_;
  std::unique_ptr<Timer> persistTimer_;
  SerialFutureQueue persistChain_;
  std::optional<QString> preferencesOwner_;
  std::int64_t scopeGeneration_ = 0;
  bool mounted_ = true;
  bool disposed_ = false;
};

// Shows the composer for `queue` as the approval sheet "/batch-products" until it has closed;
// `content` makes the route's content for the composer.
Task<> showBatchComposer(RouteHost* host, std::function<QVariant(QObject* sheet)> content,
                         std::shared_ptr<BatchQueue> queue, BatchComposerEnvironment environment);

}  // namespace korvel
