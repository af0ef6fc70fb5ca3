#pragma once
// The post copy sheet ("Title & description") without its window: the project snapshot it shows,
// the copy being edited, generation with an exact retry, polling a running generation every 2 s,
// saving with a conflict check, copying to the clipboard, closing with a confirmation, and the two
// universal custom hashtag slots with the shared hashtag presets.

#include "base/clock.h"
#include "base/completer.h"
#include "base/json.h"
#include "base/task.h"
#include "views/korvel_action_label.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class KorvelApi;

namespace caption_sheet_text {
inline constexpr const char* kSaving = "Saving caption\u2026";
inline constexpr const char* kSavingTags = "Saving changes\u2026";
inline constexpr const char* kStarting = "Starting title and description generation\u2026";
inline constexpr const char* kGenerating =
    "Caption generation is in progress. You can close this panel and return later.";
inline constexpr const char* kLoadingTags = "Loading your saved hashtags\u2026";
inline constexpr const char* kTagsLoadFailed =
    "Load your saved hashtags with Retry before changing them or generating copy.";
inline constexpr const char* kIdle = "Enter text or select photos to use this action.";
inline constexpr const char* kRetrySuffix = " Retry copy request resends the original selection and writing options.";
inline constexpr const char* kRefreshFailed =
    "Could not refresh yet. Your saved draft is kept; reopen this panel to check the result.";
inline constexpr const char* kSaved = "Saved.";
inline constexpr const char* kConflict =
    "The slideshow changed before this draft could be saved. Copy your edits, then reopen this panel to review the "
    "latest draft.";
inline constexpr const char* kTitleTooLong = "Title must be at most 90 characters.";
inline constexpr const char* kDescriptionTooLong = "Description must be at most 4,000 characters.";
inline constexpr const char* kTitleCopied = "Title copied.";
inline constexpr const char* kDescriptionCopied = "Description and hashtags copied.";
inline constexpr const char* kClipboardFailed = "Could not access the clipboard. Try again.";
inline constexpr const char* kTagsLoadError = "Could not load saved hashtags. Retry here to keep your saved choices.";
inline constexpr const char* kTagsSaved = "Universal hashtags saved for future captions.";
inline constexpr const char* kSlotsFull = "Both custom hashtag slots are filled. Deselect a tag or clear a slot first.";
inline constexpr const char* kNoPhotosSelected = "Select at least one finished photo for AI copy.";
inline constexpr const char* kBadReply = "The server sent an unreadable reply. Your edits are kept; try again.";
}  // namespace caption_sheet_text

inline constexpr const char* kDefaultPersona = "TikTok Shop Affiliate";
inline constexpr int kCaptionTitleLimit = 90;
inline constexpr int kCaptionDescriptionLimit = 4'000;
inline constexpr int kCaptionNotesLimit = 1'000;
inline constexpr int kCaptionTagLimit = 40;
inline constexpr Duration kCaptionPollPeriod = std::chrono::seconds(2);

// Header, body and actions scroll together when the sheet is short or its text is enlarged:
// below 420 high, or when the text scaler maps 14 to more than 21.
bool captionSheetCompact(double height, double scaledFourteen);

// The writing styles, in the dropdown's order.
const QStringList& captionPersonas();
// The suggestions always offered after the saved presets.
const QStringList& fixedHashtagSuggestions();

class CaptionDialog : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString intro READ intro NOTIFY changed)
  Q_PROPERTY(bool demo READ demo NOTIFY changed)
  Q_PROPERTY(QString titleText READ titleText NOTIFY changed)
  Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY changed)
  Q_PROPERTY(QString notesText READ notesText NOTIFY changed)
  Q_PROPERTY(QString brandText READ brandText NOTIFY changed)
  Q_PROPERTY(QString tag1Text READ tag1Text NOTIFY changed)
  Q_PROPERTY(QString tag2Text READ tag2Text NOTIFY changed)
  Q_PROPERTY(QString persona READ persona WRITE setPersona NOTIFY changed)
  Q_PROPERTY(QStringList personas READ personas CONSTANT)
  Q_PROPERTY(QVariantList photoChips READ photoChips NOTIFY changed)
  Q_PROPERTY(QVariantList tagChips READ tagChips NOTIFY changed)
  Q_PROPERTY(bool hasFinishedPhotos READ hasFinishedPhotos NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString refreshError READ refreshError NOTIFY changed)
  Q_PROPERTY(QString captionError READ captionError NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString busyLabel READ busyLabel NOTIFY changed)
  Q_PROPERTY(bool generating READ generating NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(bool inputsEnabled READ inputsEnabled NOTIFY changed)
  Q_PROPERTY(bool tagInputsEnabled READ tagInputsEnabled NOTIFY changed)
  Q_PROPERTY(bool loadingTags READ loadingTags NOTIFY changed)
  Q_PROPERTY(bool tagsLoadFailed READ tagsLoadFailed NOTIFY changed)
  Q_PROPERTY(bool retryTagsEnabled READ retryTagsEnabled NOTIFY changed)
  Q_PROPERTY(QString generateLabel READ generateLabel NOTIFY changed)
  Q_PROPERTY(QString generatePath READ generatePath NOTIFY changed)
  Q_PROPERTY(QString generateDestination READ generateDestination NOTIFY changed)
  Q_PROPERTY(QString generateDestinationDetail READ generateDestinationDetail NOTIFY changed)
  Q_PROPERTY(bool generateEnabled READ generateEnabled NOTIFY changed)
  Q_PROPERTY(QString generateReason READ generateReason NOTIFY changed)
  Q_PROPERTY(QString noticeLabel READ noticeLabel NOTIFY changed)
  Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
  Q_PROPERTY(QString saveReason READ saveReason NOTIFY changed)
  Q_PROPERTY(bool copyTitleEnabled READ copyTitleEnabled NOTIFY changed)
  Q_PROPERTY(bool copyDescriptionEnabled READ copyDescriptionEnabled NOTIFY changed)
  Q_PROPERTY(bool confirming READ confirming NOTIFY changed)

 public:
  // Opening: the copy of the project, the hashtag load (not awaited), every finished photo
  // chosen, and the 2-second poll on the app's clock.
  CaptionDialog(std::shared_ptr<KorvelApi> api, Json project, bool generateIfMissing = false,
                QObject* parent = nullptr);
  ~CaptionDialog() override;

  const Json& p() const { return p_; }
  // Where the generate request's job would run, named beside its label.
  void setDestinationResolver(ActionDestinationResolver resolve);
  std::shared_ptr<KorvelApi> api() const { return api_; }

  // ---- operations ----
  void loadText();
  Task<> generate();
  Task<> poll();
  Task<bool> save();
  void copy(bool title);
  // Runs the closing questions; emits closeRequested when the sheet may go.
  Task<> close();
  Task<> loadTags();
  // Saves the slots when forced or edited; fails with the rule's or the request's message.
  Task<> persistTags(bool force = false);
  Task<> saveTags();
  QStringList suggestedTags() const;
  void chooseTag(const QString& tag);
  bool hasTag(const QString& tag) const;

  // A pop asked by the navigator (drag-down, back, Escape): true lets it go; otherwise the sheet
  // stays and one `close` is scheduled.
  bool requestPop();
  bool mayClose() const { return !busy_ && !confirming_ && !copyDirty_ && !tagsDirty_; }

  // ---- the view's calls ----
  Q_INVOKABLE void editTitle(const QString& text);
  Q_INVOKABLE void editDescription(const QString& text);
  Q_INVOKABLE void editNotes(const QString& text);
  Q_INVOKABLE void editBrand(const QString& text);
  Q_INVOKABLE void editTag1(const QString& text);
  Q_INVOKABLE void editTag2(const QString& text);
  Q_INVOKABLE void togglePhoto(const QString& id);
  Q_INVOKABLE void pressChip(const QString& tag) { chooseTag(tag); }
  Q_INVOKABLE void pressGenerate();
  Q_INVOKABLE void pressSave();
  Q_INVOKABLE void pressSaveTags();
  Q_INVOKABLE void pressRetryTags();
  Q_INVOKABLE void pressCopyTitle() { copy(true); }
  Q_INVOKABLE void pressCopyDescription() { copy(false); }
  Q_INVOKABLE void pressClose();
  // The answer of "Keep your changes?": "discard", "save", or empty for "Keep editing".
  Q_INVOKABLE void answerConfirmation(const QString& answer);
  // The view's drag-down or Escape.
  Q_INVOKABLE void dragDismiss() { requestPop(); }
  Q_INVOKABLE bool compact(double height, double scaledFourteen) const {
    return captionSheetCompact(height, scaledFourteen);
  }

  // ---- what the view shows ----
  QString intro() const;
  bool demo() const;
  QString titleText() const { return title_; }
  QString descriptionText() const { return description_; }
  QString notesText() const { return notes_; }
  QString brandText() const { return brand_; }
  QString tag1Text() const { return tag1_; }
  QString tag2Text() const { return tag2_; }
  QString persona() const { return persona_; }
  void setPersona(const QString& persona);
  QStringList personas() const { return captionPersonas(); }
  QVariantList photoChips() const;
  QVariantList tagChips() const;
  bool hasFinishedPhotos() const { return !finishedPhotos().empty(); }
  QString message() const { return message_.value_or(QString()); }
  QString refreshError() const { return refreshError_.value_or(QString()); }
  QString captionError() const;
  bool busy() const { return busy_; }
  QString busyLabel() const { return busyLabel_; }
  bool generating() const;
  QString controlReason() const;
  bool inputsEnabled() const { return !busy_ && !generating(); }
  bool tagInputsEnabled() const { return inputsEnabled() && !loadingTags_ && !tagsLoadFailed_; }
  bool loadingTags() const { return loadingTags_; }
  bool tagsLoadFailed() const { return tagsLoadFailed_; }
  bool retryTagsEnabled() const { return inputsEnabled(); }
  QString generateLabel() const;
  QString generatePath() const;
  KorvelActionLabel generateAction() const;
  QString generateDestination() const;
  QString generateDestinationDetail() const;
  bool generateEnabled() const { return tagInputsEnabled() && !photos_.empty(); }
  QString generateReason() const;
  // The floating notice's line, or empty when it is not shown.
  QString noticeLabel() const;
  bool saveEnabled() const;
  QString saveReason() const;
  bool copyTitleEnabled() const;
  bool copyDescriptionEnabled() const;
  bool confirming() const { return confirming_; }

  // ---- state a test reads ----
  bool copyDirty() const { return copyDirty_; }
  bool tagsDirty() const { return tagsDirty_; }
  bool autoChecked() const { return autoChecked_; }
  bool polling() const { return polling_; }
  const std::vector<std::string>& photos() const { return photos_; }
  const std::optional<Json>& pendingRequest() const { return pendingRequest_; }
  const Json& loadedCopy() const { return loadedCopy_; }
  const std::vector<QString>& tagBank() const { return tagBank_; }

 Q_SIGNALS:
  void changed();
  // The sheet may close now: its route is popped with `p` as the result.
  void closeRequested();

 private:
  static Task<> generateOn(QPointer<CaptionDialog> self);
  static Task<> pollOn(QPointer<CaptionDialog> self);
  static Task<bool> saveOn(QPointer<CaptionDialog> self);
  static Task<> closeOn(QPointer<CaptionDialog> self);
  static Task<> loadTagsOn(QPointer<CaptionDialog> self);
  static Task<> persistTagsOn(QPointer<CaptionDialog> self, bool force);
  static Task<> saveTagsOn(QPointer<CaptionDialog> self);
  static Task<> scheduledClose(QPointer<CaptionDialog> self);

  void openingCheck();
  // The reply as the new snapshot: a reply that carries the project under `project` is that project.
  void adopt(const Json& reply);
  std::vector<std::string> finishedPhotos() const;
  bool slideWorking() const;
  std::string projectId() const;
  bool slotsFull() const;
  void update() { Q_EMIT changed(); }
  void forgetSavedNote(const char* note);

  std::shared_ptr<KorvelApi> api_;
  Json p_;
  bool generateIfMissing_ = false;
  QString title_, description_, notes_, brand_, tag1_, tag2_;
  QString persona_ = QString::fromUtf8(kDefaultPersona);
  std::vector<QString> tagBank_;
  Json loadedCopy_ = Json::object();
  std::vector<std::string> photos_;
  bool selectionTouched_ = false;
  std::optional<Json> pendingRequest_;
  std::optional<QString> message_;
  std::optional<QString> refreshError_;
  std::uint64_t editToken_ = 0;
  bool busy_ = false;
  QString busyLabel_ = QString::fromUtf8(caption_sheet_text::kSaving);
  bool polling_ = false;
  bool copyDirty_ = false;
  bool confirming_ = false;
  bool autoChecked_ = false;
  bool loadingTags_ = true;
  bool tagsLoadFailed_ = false;
  bool tagsLoadInFlight_ = false;
  bool tagsDirty_ = false;
  bool closeScheduled_ = false;
  bool disposed_ = false;
  std::optional<Completer<QString>> confirmation_;
  std::unique_ptr<Timer> timer_;
  ActionDestinationResolver resolveDestination_;
};

}  // namespace korvel
