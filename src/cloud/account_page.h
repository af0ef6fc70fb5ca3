#pragma once
// The self-contained account page: its own client to the account web host (sign-in, registration,
// link code, balance, sign-out, cloud generation and the saved cloud photos). It keeps its own
// token; the only thing it shares with the account session is the saved session's keychain item,
// which it reads, writes and deletes through the session's keychain queue, so a sign-in made here
// is the one the session restores at the next start.

#include "base/cancel_signal.h"
#include "base/clock.h"
#include "base/http_client.h"
#include "base/json.h"
#include "base/preview_defer.h"
#include "base/task.h"
#include "base/linked_map.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvel {

class CloudSession;

inline constexpr std::chrono::seconds kAccountPageRequestLimit{15};
// A tile decodes at this width.
inline constexpr int kCloudPhotoDecodeWidth = 350;

// The page's request got no answer within its 15 seconds.
class AccountPageTimeout : public std::runtime_error {
 public:
  AccountPageTimeout() : std::runtime_error("The account page's request took too long.") {}
};

// One exchange of the page's client, limited to 15 seconds of the app clock; the transfer is
// aborted when the time runs out.
Task<HttpReply> accountPageExchange(std::shared_ptr<HttpClient> client, HttpRequest request, std::int64_t bodyLimit);

// The token as the page keeps it in the saved session's keychain item.
struct AccountPageKeychain {
  std::function<Task<std::optional<std::string>>()> read;
  std::function<Task<>(std::string token)> write;
  std::function<Task<>()> remove;
};
// The item of `session`, through its keychain queue.
AccountPageKeychain sessionKeychainOf(CloudSession& session);

// Reads of cloud photos the page runs at once.
inline constexpr int kCloudPhotoReads = 4;
// Decoded tiles kept besides the ones the grid shows and looks ahead to; the least recently
// shown go first, and are read again should they come back.
inline constexpr std::int64_t kCloudTileBytes = 48 * 1024 * 1024;

// A tile's picture cut to the `pixels` it covers (scaled to cover them, centred), premultiplied,
// what lies outside corners `corner` pixels round cleared: drawn as it is, copied 1:1.
QImage cloudTileOf(QImage decoded, QSize pixels, int corner);
// Clears what lies outside the rounded corners of a premultiplied image, edges smoothed; safe on
// any thread.
void roundCloudTileCorners(QImage& image, int corner);
// The corner a tile's picture was rounded to (0 when it was not).
int cloudTileCorner(const QImage& image);

// Told when one tile changes: its state or its picture (a read landed, a kept tile was dropped,
// the opened photo's own read ended).
class CloudTileWatcher {
 public:
  virtual void tileChanged() = 0;

 protected:
  ~CloudTileWatcher() = default;
};

// "Cloud photos": the account's saved photos, each read by the page's client with the token
// captured when the page opened. Only the tiles the grid shows and a screen each way are read, a
// few at a time, and decoded in a worker at the pixels a tile covers; a photo opened is read
// again for "Saved photo" at 350 px.
class CloudPhotosModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool empty READ empty CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
  Q_PROPERTY(int count READ count CONSTANT)
 public:
  struct Photo {
    std::string id;
    QString caption;
    QString state = QStringLiteral("loading");  // "loading", "ready" or "broken"
  };
  CloudPhotosModel(std::string origin, std::shared_ptr<HttpClient> client, std::string token, const Json& list,
                   QObject* parent = nullptr);
  ~CloudPhotosModel() override;

  QString title() const { return QStringLiteral("Cloud photos"); }
  bool empty() const { return photos_.empty(); }
  QString emptyText() const { return QStringLiteral("Your saved Korvel photos will appear here."); }
  int count() const { return int(photos_.size()); }
  // A tile's caption and state ("loading", "ready" or "broken"); empty past the last photo.
  QString captionAt(int index) const;
  QString stateAt(int index) const;
  const std::vector<Photo>& photos() const { return photos_; }
  // A view of the tile at `index` is told of that tile's changes alone, until it stops watching.
  void watch(int index, CloudTileWatcher* watcher);
  void unwatch(int index, CloudTileWatcher* watcher);

  // Marks the ids that are not one plain path segment broken; reads start once the grid tells
  // what it shows.
  void load();
  // The grid shows tiles `first` to `last`, each `width` × `height` device pixels with corners
  // `corner` pixels round, its content at `position` and flung at `speed` (logical pixels, a
  // second): those and a screen each way are read, shown ones first; reads of tiles outside are
  // cancelled. None start while the content moves faster than previews follow, by its fling or by
  // how far it went since it was last shown within kContentMotionQuiet (a drag of its bar, jumps one
  // after another), until it stood still that long.
  Q_INVOKABLE void show(int first, int last, double position, double speed, int width, int height, int corner);
  // The tile's picture, or the opened photo's with `full`.
  Q_INVOKABLE QImage imageAt(int index, bool full = false) const;
  // A tile's read ended: its picture, or a null one when it could not load (broken).
  void photoRead(std::size_t index, QImage image);
  // A tap on a ready tile: its photo is read at 350 px, then "Saved photo" shows it.
  Q_INVOKABLE void open(int index);
  std::function<void(int index)> showPhoto;
  // The page's back control, and the one of "Saved photo".
  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }
  Q_INVOKABLE void closePhoto() { Q_EMIT photoCloseRequested(); }

  // Reads a tile (tests and benchmarks answer through photoRead instead of the network).
  std::function<void(std::size_t index, QSize pixels)> readTile;
  // Reads started and cancelled so far, reads under way, and the bytes of the kept tiles.
  int readsStarted() const { return readsStarted_; }
  int readsCancelled() const { return readsCancelled_; }
  int readsInFlight() const { return int(reading_.size()); }
  bool reading(std::size_t index) const { return reading_.count(index) != 0; }
  std::int64_t tileBytes() const { return tileBytes_; }
  // The corner the tiles read now are rounded to, in device pixels.
  int tileCorner() const { return corner_; }
  // Reads are held back while the grid moves fast.
  bool holding() const { return deferred_; }

  static bool usableId(const std::string& id);

 Q_SIGNALS:
  void closeRequested();
  void photoCloseRequested();

 private:
  static Task<> readOne(QPointer<CloudPhotosModel> self, std::shared_ptr<HttpClient> client, std::string url,
                        std::string token, QSize pixels, int corner, CancelSignal cancel,
                        std::function<void(QImage)> done);
  bool wanted(std::size_t index) const { return int(index) >= wantFirst_ && int(index) <= wantLast_; }
  void pump();
  void startRead(std::size_t index);
  void keep(std::size_t index, QImage image);
  void trim();
  void changedTile(std::size_t index);
  void waitUntilStill();
  void settle(bool deferred);
  std::string origin_;
  std::shared_ptr<HttpClient> client_;
  std::string token_;
  std::vector<Photo> photos_;
  detail::LinkedMap<QImage> tiles_;  // by index, least recently shown first
  std::int64_t tileBytes_ = 0;
  std::map<std::size_t, CancelSignal> reading_;
  int shownFirst_ = 0, shownLast_ = -1, wantFirst_ = 0, wantLast_ = -1;
  bool deferred_ = false;
  double flung_ = 0;  // the fling speed last told
  ContentMotion motion_;
  std::unique_ptr<Timer> quiet_;
  std::unordered_multimap<int, CloudTileWatcher*> watchers_;
  QSize pixels_;
  int corner_ = 0;
  int opened_ = -1;
  QImage openedImage_;
  std::optional<CancelSignal> openRead_;
  int readsStarted_ = 0;
  int readsCancelled_ = 0;
};

// "Cloud generation" as the page asks it.
struct BetaDialog {
  QString allowanceLine;
  QStringList jobs;
  bool canRequest = false;
  QString note;
};

struct AccountPageOptions {
  std::string origin;                  // "https://" and the account web host
  std::shared_ptr<HttpClient> client;  // the page's own; closed with the page
  AccountPageKeychain keychain;
  std::function<Task<>()> openInBrowser;  // "korvel/cloud_account" "open"
  // Shows "Cloud photos" until it is closed.
  std::function<Task<>(std::shared_ptr<CloudPhotosModel>)> showPhotos;
  // Shows "Cloud generation": true for "Use one allowance".
  std::function<Task<bool>(BetaDialog)> askBeta;
};

class AccountPageState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString username MEMBER username NOTIFY fieldsChanged)
  Q_PROPERTY(QString email MEMBER email NOTIFY fieldsChanged)
  Q_PROPERTY(QString password MEMBER password NOTIFY fieldsChanged)
  Q_PROPERTY(QString demoCode MEMBER demoCode NOTIFY fieldsChanged)
  Q_PROPERTY(QString code MEMBER code NOTIFY fieldsChanged)
  Q_PROPERTY(QString listing MEMBER listing NOTIFY fieldsChanged)
  Q_PROPERTY(QString scene MEMBER scene NOTIFY fieldsChanged)
  Q_PROPERTY(bool registering READ registering NOTIFY changed)
  Q_PROPERTY(bool termsAccepted READ termsAccepted WRITE setTermsAccepted NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(QString name READ nameText NOTIFY changed)
  Q_PROPERTY(QString creditsLine READ creditsLine NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
  Q_PROPERTY(bool primaryEnabled READ primaryEnabled NOTIFY changed)
  Q_PROPERTY(QString switchLabel READ switchLabel NOTIFY changed)
  Q_PROPERTY(QString passwordNote READ passwordNote NOTIFY changed)
  Q_PROPERTY(QString demoCodeNote READ demoCodeNote CONSTANT)
  Q_PROPERTY(QString browserNote READ browserNote CONSTANT)
  Q_PROPERTY(QString address READ address CONSTANT)
 public:
  explicit AccountPageState(AccountPageOptions options, QObject* parent = nullptr);
  ~AccountPageState() override;

  // The text fields.
  QString username, email, password, demoCode, code, listing, scene;

  bool registering() const { return registering_; }
  bool termsAccepted() const { return termsAccepted_; }
  void setTermsAccepted(bool on);
  bool busy() const { return busy_; }
  bool signedIn() const { return name_.has_value(); }
  const std::optional<std::string>& token() const { return token_; }
  const std::optional<QString>& name() const { return name_; }
  QString nameText() const { return name_.value_or(QString()); }
  std::int64_t testCredits() const { return testCredits_; }
  QString creditsLine() const { return QString::number(testCredits_) + QStringLiteral(" test credits"); }
  QString message() const { return message_; }
  const std::optional<std::string>& betaRequestId() const { return betaRequestId_; }

  QString title() const { return QStringLiteral("Korvel account"); }
  QString primaryLabel() const { return registering_ ? QStringLiteral("Create account") : QStringLiteral("Sign in"); }
  bool primaryEnabled() const { return !busy_ && (!registering_ || termsAccepted_); }
  QString switchLabel() const;
  QString passwordNote() const { return registering_ ? QStringLiteral("15\u2013128 characters") : QString(); }
  QString demoCodeNote() const;
  QString browserNote() const;
  QString address() const;

  // Reads the saved token and, with one, the account.
  Q_INVOKABLE void start();
  Q_INVOKABLE void passwordAuth();
  Q_INVOKABLE void switchForm();
  Q_INVOKABLE void link();
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void refreshBalance();
  Q_INVOKABLE void openBrowser();
  Q_INVOKABLE void openPhotos();
  Q_INVOKABLE void showBeta();
  Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

  void setBetaDialog(std::function<Task<bool>(BetaDialog)> ask) { options_.askBeta = std::move(ask); }
  // The same actions, awaitable (tests).
  Task<> run(std::function<Task<>(QPointer<AccountPageState>)> action);

 Q_SIGNALS:
  void changed();
  void fieldsChanged();
  void closeRequested();

 private:
  static Task<> runOn(QPointer<AccountPageState> self, std::function<Task<>(QPointer<AccountPageState>)> action);
  static Task<Json> request(QPointer<AccountPageState> self, std::string path, std::optional<Json> body = std::nullopt);
  static Task<> startOn(QPointer<AccountPageState> self);
  static Task<> refreshOn(QPointer<AccountPageState> self);
  static Task<> passwordAuthOn(QPointer<AccountPageState> self);
  static Task<> linkOn(QPointer<AccountPageState> self);
  static Task<> signOutOn(QPointer<AccountPageState> self);
  static Task<> browserOn(QPointer<AccountPageState> self);
  static Task<> photosOn(QPointer<AccountPageState> self);
  static Task<> betaOn(QPointer<AccountPageState> self);
  static Task<> keepToken(QPointer<AccountPageState> self, const Json& reply);
  void forget();
  void launch(Task<> (*action)(QPointer<AccountPageState>));

  AccountPageOptions options_;
  bool registering_ = false;
  bool termsAccepted_ = false;
  std::optional<std::string> token_;
  std::optional<QString> name_;
  std::int64_t testCredits_ = 0;
  QString message_;
  bool busy_ = false;
  std::optional<std::string> betaRequestId_;
  std::optional<std::string> betaInputs_;
};

}  // namespace korvel
