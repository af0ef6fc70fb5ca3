#pragma once
// The App's folder and photo dialogs answered as a user does: wait for the dialog, go to `folder`,
// pick what is asked, press the accept button. False when the dialog never opened. Works with any
// window harness that has the root.

#include "creation/ui/photo_file_browser.h"
#include "creation/ui/reference_views_view.h"
#include "export/ui/folder_browser.h"
#include "export/ui/folder_dialog_chooser.h"
#include "shell/ui/korvel_root.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace korvel::testing {

template <typename App>
bool answerFolderDialog(App& app, const QString& folder) {
  KorvelRootState* root = app.rootState();
  if (!app.runUntil([&] { return root->folderDialog() && root->folderDialog()->dialog(); })) return false;
  app.run(200);
  root->folderDialog()->browser()->goTo(folder);
  app.run(100);
  app.click(app.named("folderChooserAccept"));
  return true;
}

// Clicks the tiles of `names` in that order; `shoot` (may be empty) saves the dialog before the
// accept button is pressed.
template <typename App>
bool answerPhotoDialog(App& app, const QString& folder, const QStringList& names,
                       const std::function<void()>& shoot = {}) {
  KorvelRootState* root = app.rootState();
  if (!app.runUntil([&] { return root->photoDialog() && root->photoDialog()->dialog(); })) return false;
  app.run(200);
  root->photoDialog()->browser()->folders()->goTo(folder);
  app.run(300);
  for (const QString& name : names) {
    QQuickItem* tile = app.named(QStringLiteral("photoChooserPhoto-") + name);
    if (!tile) return false;
    app.click(tile);
  }
  if (shoot) shoot();
  app.click(app.named("photoChooserAccept"));
  return true;
}

}  // namespace korvel::testing
