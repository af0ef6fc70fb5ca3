#pragma once
// The App's folder dialog answered as a user does: wait for it, go to `folder`, press the accept
// button. False when the dialog never opened. Works with any window harness that has the root.

#include "export/ui/folder_browser.h"
#include "export/ui/folder_dialog_chooser.h"
#include "shell/ui/korvel_root.h"

#include <QString>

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

}  // namespace korvel::testing
