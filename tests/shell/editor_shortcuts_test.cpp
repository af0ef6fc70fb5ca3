// The editor shortcuts call over the root route stack: a dialog with its model, and a call that
// completes only once the dialog has closed, however it closed.
#include "views/editor_shortcuts.h"
#include "shell/route_stack.h"

#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;

TEST(EditorShortcuts, OpensADialogAndCompletesWhenItCloses) {
  enum class Close { done, back, doneTwice };
  for (Close how : {Close::done, Close::back, Close::doneTwice}) {
    KorvelRouteStack stack;
    // With animation on, closing has two stages: the route leaves the stack at once, but the call
    // stays pending until closingFinished().
    stack.setAnimated(true);
    stack.push(RouteOptions{}, {});
    EditorShortcutsDialog* dialog = nullptr;
    // The factory runs before the call first suspends, so dialog is already set when it is checked
    // below.
    PendingTask<void> shown(showKorvelEditorShortcuts(stack, [&](QObject* model) {
      dialog = qobject_cast<EditorShortcutsDialog*>(model);
      return QVariant(QStringLiteral("shortcuts view"));
    }));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(stack.count(), 2);
    // Kept now because the route is gone from routes() after closing, yet closingFinished() still
    // needs it.
    const auto route = stack.routes().back();
    EXPECT_EQ(stack.options(route)->kind, RouteKind::Dialog);
    EXPECT_EQ(stack.options(route)->name, "editor-shortcuts");
    EXPECT_EQ(stack.content(route).toString(), "shortcuts view");
    EXPECT_EQ(dialog->title(), "Keyboard shortcuts");
    EXPECT_EQ(dialog->lines(), (QStringList{"← / →   Previous / next photo", "⌘ / Ctrl + Z   Undo",
                                            "⌘ / Ctrl + Shift + Z   Redo"}));
    if (how == Close::back) EXPECT_TRUE(stack.back());
    else dialog->done();
    EXPECT_EQ(stack.count(), 1);
    EXPECT_FALSE(shown.done()) << "the dialog's closing transition still runs";
    if (how == Close::doneTwice) {
      // A new route takes the top while the old dialog is still closing. If done() simply popped
      // the top, this one would be lost.
      const auto other = stack.push(RouteOptions{}, {});
      dialog->done();
      EXPECT_EQ(stack.routes().back(), other) << "a late Done closes nothing else";
    }
    // Stands in for the view reporting the end of its transition, which releases the waiting call.
    stack.closingFinished(route);
    EXPECT_TRUE(shown.done());
  }
}

}  // namespace
}  // namespace korvel
