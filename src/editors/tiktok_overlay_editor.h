#pragma once
// The TikTok-style editor's state over the editor core: switching photos inside the one editor
// (pending edits stored first), the inline text editor, the short-lived text menu, arrow style
// steps, text size steps, the clean preview and the guides switch.
//
// The host keeps one editor for a whole slideshow; another photo arrives as new inputs, told
// apart by the host's view token, and starts the next photo generation of the core.

#include "base/json.h"
#include "editors/callout_editor.h"
#include "editors/overlay_editor.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace korvel {

struct TiktokEditorInputs {
  CalloutEditorInputs base;  // without fromPhotoReview and sourceChanged; onPhotoStep is never called
  Json exportablePhotos = Json::array();  // only the count is used
  int activeIndex = 0;
  // Which of the host's views this is: a new token is another photo, whatever its bytes.
  std::uint64_t photoToken = 0;
  // What the host's preview of the exportable photo at an index is made from, for the strip
  // (the preview store's scope, the project id and the slide record as JSON text).
  std::function<QVariantMap(int)> thumbnailFor;
  // Shows the exportable photo at the index in this same editor.
  std::function<Task<>(int)> openPhoto;
};

inline constexpr std::size_t kInlineTextMaxCodePoints = 180;
// A typed caption never stands higher than this share of the photo: a taller one gets smaller.
inline constexpr double kCaptionMostHeight = 0.45;

// The caption moved and, when too tall, made smaller so that it stands whole on the photo.
void keepCaptionOnPhoto(PhotoCallout& callout);
inline constexpr double kStripThumbStep = 52;  // a 44 px thumbnail and its 8 px gap
inline constexpr Duration kTextMenuDuration = std::chrono::seconds(3);

// How many photos the editor switches between, and which one this is (from 0).
struct SlidePosition {
  int total = 1;
  int active = 0;
};
SlidePosition tiktokSlidePosition(int exportableCount, int activeIndex, const std::optional<std::string>& photoLabel,
                                  bool hasPrevious, bool hasNext);
// Where the photo strip scrolls for the active photo; none: it stays.
std::optional<double> stripScrollTarget(int activeIndex);

class TiktokOverlayEditor : public QObject {
  Q_OBJECT
 public:
  TiktokOverlayEditor(TiktokEditorInputs inputs, EditorBarPort* bar = nullptr, QObject* parent = nullptr);
  ~TiktokOverlayEditor() override;

  CalloutEditor& core() const { return *core_; }
  const TiktokEditorInputs& inputs() const { return inputs_; }

  int totalSlides() const;
  int activeSlideIndex() const;
  int photoGeneration() const { return core_->photoGeneration(); }
  bool interacting() const { return interacting_; }
  bool inlineEditing() const { return inlineEditing_; }
  bool inlineCheckpointed() const { return inlineCheckpointed_; }
  bool textMenuShown() const { return textMenuShown_; }
  bool previewing() const { return previewing_; }
  bool guidesShown() const { return guidesShown_; }
  const std::string& fieldText() const { return core_->fieldText_; }

  // New inputs from the host: another photo (index, label or token differ) starts over on it;
  // anything else changes nothing.
  void setInputs(TiktokEditorInputs next);

  // Stores the pending edits, then asks the host for the photo at `index`.
  Task<> selectPhoto(int index);
  Task<> loadPhoto(int index);

  void openInlineEditor();
  // Every edit of the field: cut to 180 code points; the autosave waits 450 ms again.
  void inlineTextChanged(const QString& text);
  void commitInlineText();
  void closeInlineEditor();

  void showTextMenu();
  void dismissTextMenu();

  void resizeSelectedText(double factor);
  bool isArrowStraight() const;
  void toggleCurvature();
  void cycleThickness();
  void flipArrow();
  // The rail's Arrow tool.
  void arrowTool();
  void deleteSelected();
  void setPreviewing(bool on);
  void setGuidesShown(bool on);
  void setInteracting(bool on);

  // The core's press test with the TikTok differences; a hit sets `interacting`.
  void startDrag(QPointF point, QSizeF frame, bool preferSelectedArrow = true);
  void finishDrag();
  // A tap on an arrow handle: a text under it is selected with its text menu.
  void tapHandle(const QString& key, QPointF point, QSizeF frame);
  // The arrow gutter's or a handle's press.
  void grabArrow(const QString& key);

  // Marks the route immersive once; the app's bars stay hidden while the editor is open.
  void updateNavigation();
  // Keys: true when taken. Off while busy, inline editing or with a pointer down.
  bool handleKey(int key, Qt::KeyboardModifiers modifiers, bool pointerDown, bool autoRepeat = false);
  bool backAllowed() const;
  void refusedBack();

  Task<> save() { return core_->save(); }
  Task<> close() { return core_->close(); }
  void dispose();

 Q_SIGNALS:
  void changed();
  // The strip scrolls to this offset after the next frame.
  void stripScrollRequested(double offset);
  // The inline field gets the callout's text, all of it selected.
  void inlineFieldReset(const QString& text, bool selectAll);
  void unfocusText();

 private:
  CalloutEditorOptions coreOptions();
  void startTextMenuTimer();
  void changeArrow(const std::function<void(PhotoCallout&)>& edit);
  static Task<> selectOn(QPointer<TiktokOverlayEditor> self, int index);

  TiktokEditorInputs inputs_;
  EditorBarPort* bar_;
  std::unique_ptr<CalloutEditor> core_;
  std::unique_ptr<Timer> textMenuTimer_;
  bool interacting_ = false;
  bool inlineEditing_ = false;
  bool inlineCheckpointed_ = false;
  bool textMenuShown_ = false;
  bool previewing_ = false;
  bool guidesShown_ = false;
  bool markedImmersive_ = false;
  bool disposed_ = false;
};

}  // namespace korvel
