#include "shell/route_stack.h"

#include "support/async.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::PendingTask;

RouteOptions page(std::string name) {
  RouteOptions options;
  options.name = std::move(name);
  return options;
}

TEST(KorvelRouteStack, PushAwaitsTheResultAndTheClosingTransition) {
  KorvelRouteStack stack;
  stack.setAnimated(true);
  stack.push(page("home"), {});
  const auto sheet = stack.push(approvalSheetRoute("sheet"), QVariant(1));
  PendingTask<std::optional<QVariant>> answer(stack.result(sheet));
  PendingTask<void> gone(stack.closed(sheet));
  EXPECT_FALSE(answer.done());
  EXPECT_TRUE(stack.pop(QVariant(QStringLiteral("yes"))));
  ASSERT_TRUE(answer.done());
  EXPECT_EQ(answer.value()->toString(), "yes");
  EXPECT_FALSE(gone.done());  // the closing transition still runs
  EXPECT_EQ(stack.closing(), std::vector<RouteHost::RouteId>{sheet});
  stack.closingFinished(sheet);
  EXPECT_TRUE(gone.done());
  EXPECT_EQ(stack.count(), 1);
  EXPECT_FALSE(stack.pop());  // the root page stays
}

// A route's owner hears the result, then waits for the route's view to go before it lets go of
// what that view reads.
Task<> answerThenGone(KorvelRouteStack& stack, RouteHost::RouteId route, bool& answered) {
  co_await stack.result(route);
  answered = true;
  co_await stack.closed(route);
}

TEST(KorvelRouteStack, AWaitForTheEndAskedOnceTheResultCameLastsUntilTheViewHasGone) {
  KorvelRouteStack stack;
  stack.setAnimated(true);
  stack.push(page("home"), {});
  const auto editor = stack.push(page("editor"), {});
  bool editorAnswered = false;
  PendingTask<void> editorGone(answerThenGone(stack, editor, editorAnswered));
  EXPECT_TRUE(stack.pop(QVariant(true)));
  EXPECT_TRUE(editorAnswered);
  EXPECT_FALSE(editorGone.done()) << "its closing transition still runs";
  stack.closingFinished(editor);
  EXPECT_TRUE(editorGone.done());

  const auto replaced = stack.push(page("other"), {});
  bool replacedAnswered = false;
  PendingTask<void> replacedGone(answerThenGone(stack, replaced, replacedAnswered));
  stack.replace(replaced, page("fresh"), {});
  EXPECT_TRUE(replacedAnswered);
  EXPECT_FALSE(replacedGone.done()) << "a replaced route's view still shows";
  stack.closingFinished(replaced);
  EXPECT_TRUE(replacedGone.done());
}

TEST(KorvelRouteStack, BackIsRefusedWhileAnyOwnerRefuses) {
  KorvelRouteStack stack;
  stack.push(page("home"), {});
  const auto editor = stack.push(page("editor"), {});
  PendingTask<std::optional<QVariant>> answer(stack.result(editor));
  int a = 0, b = 0;
  stack.setBackRefused(&a, true);
  stack.setBackRefused(&b, true);
  stack.setBackRefused(&a, false);
  EXPECT_FALSE(stack.back());
  stack.setBackRefused(&b, false);
  EXPECT_TRUE(stack.back());
  ASSERT_TRUE(answer.done());
  EXPECT_FALSE(answer.value().has_value());  // closed without a result
}

TEST(KorvelRouteStack, RemoveAndReplaceCloseWithoutAResult) {
  KorvelRouteStack stack;
  stack.setAnimated(true);
  const auto home = stack.push(page("home"), {});
  const auto middle = stack.push(page("middle"), {});
  auto immersive = page("top");
  immersive.immersive = true;
  const auto top = stack.push(immersive, {});
  EXPECT_TRUE(stack.immersive());
  PendingTask<std::optional<QVariant>> middleAnswer(stack.result(middle));
  PendingTask<void> removed(stack.remove(middle));
  ASSERT_TRUE(middleAnswer.done());
  EXPECT_FALSE(middleAnswer.value().has_value());
  EXPECT_FALSE(removed.done());
  stack.closingFinished(middle);
  EXPECT_TRUE(removed.done());
  const auto fresh = stack.replace(top, page("fresh"), {});
  EXPECT_EQ(stack.routes(), (std::vector<RouteHost::RouteId>{home, fresh}));
  EXPECT_FALSE(stack.immersive());
  PendingTask<void> replacedGone(stack.closed(top));
  stack.closingFinished(top);
  EXPECT_TRUE(replacedGone.done());
}

TEST(KorvelRouteStack, AwaitersHearOfRoutesTheStackTookWithIt) {
  auto stack = std::make_unique<KorvelRouteStack>();
  stack->push(page("home"), {});
  const auto sheet = stack->push(approvalSheetRoute(), {});
  PendingTask<std::optional<QVariant>> answer(stack->result(sheet));
  stack.reset();
  ASSERT_TRUE(answer.done());
  EXPECT_FALSE(answer.value().has_value());
}

}  // namespace
}  // namespace korvel
