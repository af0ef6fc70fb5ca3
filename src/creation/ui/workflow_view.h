#pragma once
// What the workflow page's QML binds to: the header, the step bar, the one floating notice, the
// stage content's frame and the bottom area's descriptors, all read from the home at each
// rebuild; presses go back here and run through the creation or the page's port.

#include "creation/bottom_controls.h"
#include "creation/ui/creation_views.h"
#include "creation/ui/storyboard_view.h"
#include "creation/workflow_frame.h"
#include "views/ui/creation_dock_view.h"

#include <QObject>
#include <QVariantMap>
#include <memory>
#include <QtQml/qqmlregistration.h>

namespace korvel {

class CreationDraft;
class CreationRequests;
class CreationHost;
class CreationScenes;
class CreationStarts;
class CreativePresets;
class WorkflowPagePort;

class CreationWorkflowView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int stage READ stage NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
  Q_PROPERTY(double keyboardInset READ keyboardInset WRITE setKeyboardInset NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString controlReason READ controlReason NOTIFY changed)
  Q_PROPERTY(korvel::CreationStepsView* steps READ steps CONSTANT)
  Q_PROPERTY(korvel::DesktopScenePageModel* scene READ scene CONSTANT)
  Q_PROPERTY(korvel::StoryboardPageModel* storyboard READ storyboard CONSTANT)
  Q_PROPERTY(korvel::CreationDockView* dock READ dock NOTIFY changed)
  Q_PROPERTY(QVariantMap notice READ notice NOTIFY changed)
  Q_PROPERTY(QString noticeKey READ noticeKey NOTIFY changed)
  Q_PROPERTY(QString projectId READ projectId NOTIFY changed)
  Q_PROPERTY(QString scrollKey READ scrollKey NOTIFY changed)
  Q_PROPERTY(bool snap READ snap NOTIFY changed)
  Q_PROPERTY(bool pinnedTitle READ pinnedTitle NOTIFY changed)
  Q_PROPERTY(QString standIn READ standIn NOTIFY changed)
  Q_PROPERTY(QVariantMap bottom READ bottom NOTIFY changed)

 public:
  explicit CreationWorkflowView(QObject* parent = nullptr);
  ~CreationWorkflowView() override;
  void attach(CreationHost* host, CreationDraft* draft, CreationScenes* scenes, CreationStarts* starts,
              CreativePresets* presets, WorkflowPagePort* port);
  // The home changed: every binding reads again.
  void refresh();

  int stage() const;
  QString title() const;
  bool compact() const { return compact_; }
  void setCompact(bool compact);
  double keyboardInset() const { return keyboardInset_; }
  void setKeyboardInset(double inset);
  bool busy() const;
  QString controlReason() const;
  CreationStepsView* steps() { return &steps_; }
  DesktopScenePageModel* scene() { return &scene_; }
  StoryboardPageModel* storyboard() { return &storyboard_; }
  // Stage 3's steps; set before attach.
  void setRequests(CreationRequests* requests) { requests_ = requests; }
  CreationDockView* dock() const;
  QVariantMap notice() const;
  QString noticeKey() const { return currentNotice().key; }
  QString projectId() const;
  QString scrollKey() const;
  bool snap() const;
  bool pinnedTitle() const;
  // The stand-in's name for a stage whose page is not built yet, empty for the others.
  QString standIn() const;
  QVariantMap bottom() const;

  // The content's side margin for the page's width.
  Q_INVOKABLE double sideMargin(double width) const;
  // A control of the bottom area: "primary", "back", "textArrows", "islandContinue", "islandBack".
  Q_INVOKABLE void press(const QString& role);
  // The notice of that key closed (its time ran out or the user dismissed it).
  Q_INVOKABLE void noticeClosed(const QString& key);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void openConnectionSettings();

  BottomControls controls() const;
  WorkflowNotice currentNotice() const;

 Q_SIGNALS:
  void changed();

 private:
  QVariantMap controlMap(const std::optional<WorkflowControl>& control) const;
  WorkflowContentFrame frame(double width) const;

  CreationHost* host_ = nullptr;
  CreationDraft* draft_ = nullptr;
  CreationScenes* scenes_ = nullptr;
  CreationStarts* starts_ = nullptr;
  WorkflowPagePort* port_ = nullptr;
  std::unique_ptr<CreationDockView> dock_;
  CreationStepsView steps_;
  DesktopScenePageModel scene_;
  StoryboardPageModel storyboard_;
  CreationRequests* requests_ = nullptr;
  bool compact_ = false;
  double keyboardInset_ = 0;
  QString closedProgress_;  // the progress notice closed, until another one is due
  int loggedStandIn_ = -1;
};

}  // namespace korvel
