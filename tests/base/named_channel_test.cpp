/*
 * Checks the value codec and the method calls that carry such values. A call made by invokeMethod
 * reaches the channel's handler on a later turn, and the handler's MethodResult settles the
 * returned task with a value, an error or a missing-handler failure. runTask waits for the task
 * and lets its exception out, so failed calls are checked as C++ exceptions.
 */
#include "base/method_codec.h"
#include "base/named_channel.h"

#include "support/async.h"

#include <QPointF>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using testing::runTask;

TEST(MethodCodec, RoundTripsEveryValueKind) {
  // The integer is -(2^53 + 1), which a double cannot hold exactly, so passing it through one
  // would change it. The bytes are given with their length because they begin with a NUL.
  const QVariantMap map{{"text", QString::fromUtf8("caf\u00e9 ✓")},
                        {"empty", QString()},
                        {"int", qint64(-9007199254740993LL)},
                        {"double", 0.1},
                        {"yes", true},
                        {"no", false},
                        {"null", QVariant()},
                        {"bytes", QByteArray("\x00\x01\xff", 3)},
                        {"list", QVariantList{1, "two", QVariantList{3.5}}}};
  QVariant decoded = MethodCodec::decodeValue(MethodCodec::encodeValue(map));
  ASSERT_EQ(decoded.typeId(), QMetaType::QVariantMap);
  QVariantMap back = decoded.toMap();
  EXPECT_EQ(back.value("text").toString(), QString::fromUtf8("caf\u00e9 ✓"));
  EXPECT_EQ(back.value("empty").typeId(), QMetaType::QString) << "an empty text is not null";
  EXPECT_EQ(back.value("int").toLongLong(), -9007199254740993LL);
  EXPECT_EQ(back.value("double").typeId(), QMetaType::Double);
  EXPECT_EQ(back.value("yes").typeId(), QMetaType::Bool);
  EXPECT_FALSE(back.value("null").isValid());
  EXPECT_EQ(back.value("bytes").toByteArray(), QByteArray("\x00\x01\xff", 3));
  EXPECT_EQ(back.value("list").toList().at(2).toList().at(0).toDouble(), 3.5);
}

TEST(MethodCodec, RefusesUnsupportedValuesAndBrokenBytes) {
  EXPECT_THROW(MethodCodec::encodeValue(QVariant(QPointF(1, 2))), CodecError);
  QByteArray good = MethodCodec::encodeValue(QVariantList{"abc", 1});
  // Tries each shorter length, the empty one included, so no partly read value may be returned as
  // if it were whole. One byte too many is refused as well.
  for (int cut = 0; cut < good.size(); ++cut) {
    EXPECT_THROW(MethodCodec::decodeValue(good.left(cut)), CodecError) << "cut at " << cut;
  }
  EXPECT_THROW(MethodCodec::decodeValue(good + "x"), CodecError);
}

// GoogleTest makes a new fixture for each test, so a handler set in one test is not left for the
// next.
class ChannelTest : public ::testing::Test {
 protected:
  // The channel is given this object's address, so the messenger is declared first: it is built
  // before the channel and destroyed after it.
  ChannelMessenger messenger;
  MethodChannel channel{"korvel/test", &messenger};
};

TEST_F(ChannelTest, CallReachesHandlerAndAnswersAsynchronously) {
  QVariant seenArguments;
  QString seenMethod;
  channel.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    seenMethod = call.method;
    seenArguments = call.arguments;
    result.success(QVariantMap{{"echo", call.arguments}});
  });
  auto task = channel.invokeMethod("echo", QVariantList{"a", 2});
  EXPECT_TRUE(seenMethod.isEmpty()) << "the handler runs on a later turn, not inside the call";
  EXPECT_FALSE(task.isReady());
  QVariant result = runTask(std::move(task));
  EXPECT_EQ(seenMethod, "echo");
  EXPECT_EQ(seenArguments.toList().at(1).toLongLong(), 2);
  EXPECT_EQ(result.toMap().value("echo").toList().at(0).toString(), "a");
}

TEST_F(ChannelTest, HandlerMayAnswerLaterAndOnlyTheFirstAnswerCounts) {
  std::optional<MethodResult> pending;
  // The result is copied out of the handler and outlives it, so the call stays open after the
  // handler returns.
  channel.setMethodCallHandler([&](const MethodCall&, MethodResult result) { pending = result; });
  auto task = channel.invokeMethod("slow");
  // Gives the handler its turn; until then pending is empty.
  testing::processEvents();
  ASSERT_TRUE(pending);
  EXPECT_FALSE(task.isReady());
  pending->success(true);
  pending->error("late", "ignored");
  EXPECT_EQ(runTask(std::move(task)).toBool(), true);
}

TEST_F(ChannelTest, ErrorsCarryCodeMessageAndDetails) {
  channel.setMethodCallHandler([](const MethodCall&, MethodResult result) {
    result.error("busy", QStringLiteral("Sign-in is already open."), QVariantMap{{"n", 1}});
  });
  try {
    runTask(channel.invokeMethod("authorizeInBrowser", "https://example.invalid/account/"));
    FAIL() << "expected ChannelError";
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code(), "busy");
    EXPECT_EQ(e.message(), "Sign-in is already open.");
    EXPECT_EQ(e.details().toMap().value("n").toInt(), 1);
  }
  // An error sent with a code alone must stay recognisable as having no message.
  channel.setMethodCallHandler([](const MethodCall&, MethodResult result) { result.error("cancelled"); });
  try {
    runTask(channel.invokeMethod("x"));
    FAIL();
  } catch (const ChannelError& e) {
    EXPECT_FALSE(e.hasMessage());
  }
}

TEST_F(ChannelTest, MissingHandlerAndNotImplementedAreRecognisable) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
  };
  // Dropping the MethodResult without an answer ends the call as unhandled, so the caller's task
  // does not wait forever. Setting an empty handler takes the earlier one away.
  const Case cases[] = {
      {"no handler", [] {}},
      {"not implemented", [&] { channel.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.notImplemented(); }); }},
      {"never answered", [&] { channel.setMethodCallHandler([](const MethodCall&, MethodResult) {}); }},
      {"handler removed", [&] {
         channel.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
         channel.setMethodCallHandler({});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    try {
      runTask(channel.invokeMethod("saveImages", QVariantMap{{"paths", QVariantList{}}}));
      // ADD_FAILURE does not return, unlike FAIL, so the reset below and the remaining cases still
      // run.
      ADD_FAILURE() << "expected MissingChannelHandler";
    } catch (const MissingChannelHandler& e) {
      EXPECT_EQ(e.channel(), "korvel/test");
      EXPECT_EQ(e.method(), "saveImages");
    }
    channel.setMethodCallHandler({});
  }
}

TEST_F(ChannelTest, UnsupportedArgumentFailsTheCall) {
  // No handler is set here, yet CodecError is expected and not MissingChannelHandler: an argument
  // that cannot be encoded is reported ahead of the missing handler.
  EXPECT_THROW(runTask(channel.invokeMethod("m", QVariant(QPointF(1, 1)))), CodecError);
}

}  // namespace
}  // namespace korvel
