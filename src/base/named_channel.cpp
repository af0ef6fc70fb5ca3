/*
 * Carries method calls over named channels as encoded bytes. MethodChannel::invokeMethod encodes a
 * call and awaits ChannelMessenger::send, which queues delivery to the handler registered under
 * the channel's name. The wrapper installed by setMethodCallHandler decodes the call and gives the
 * handler a MethodResult, whose answer travels back through a second queued step. A nullopt reply
 * means that nobody handled the call, and the caller sees it as MissingChannelHandler.
 */
#include "base/named_channel.h"

#include "base/completer.h"
#include "base/method_codec.h"

#include <QPointer>
#include <QThread>

namespace korvel {

// The base class is initialized first, so the text is built before code and message are moved
// from. Code "busy" with message "Try later" reads "Channel error busy: Try later"; a message that
// is not a string is left out of the text.
ChannelError::ChannelError(QString code, QVariant message, QVariant details)
    : std::runtime_error(("Channel error " + code + (message.typeId() == QMetaType::QString ? ": " + message.toString() : QString()))
                             .toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingChannelHandler::MissingChannelHandler(const QString& channel, const QString& method)
    : std::runtime_error(("No handler for " + method + " on channel " + channel).toStdString()),
      channel_(channel),
      method_(method) {}

ChannelMessenger::ChannelMessenger(QObject* parent) : QObject(parent) {}

// A channel has one handler at most: installing a second replaces the first.
void ChannelMessenger::setMessageHandler(const QString& channel, MessageHandler handler) {
  if (handler) handlers_.insert(channel, std::move(handler));
  else handlers_.remove(channel);
}

bool ChannelMessenger::hasHandler(const QString& channel) const { return handlers_.contains(channel); }

Task<std::optional<QByteArray>> ChannelMessenger::send(QString channel, QByteArray message) {
  Completer<std::optional<QByteArray>> answer;
  QPointer<ChannelMessenger> self(this);
  // Both the delivery and the answer hop through the event loop of the messenger's
  // thread, so neither side ever runs inside the other's call.
  auto deliver = [self, channel, message, answer] {
    if (!self) return answer.complete(std::nullopt);
    auto it = self->handlers_.constFind(channel);
    if (it == self->handlers_.constEnd()) return answer.complete(std::nullopt);
    // Runs a copy, so a handler that replaces or removes itself in the table does not destroy the
    // function being executed.
    auto handler = *it;
    handler(message, [self, answer](std::optional<QByteArray> reply) {
      auto finish = [answer, reply = std::move(reply)] { answer.complete(reply); };
      // If the messenger is gone by now, there is no object to queue on, so the answer is
      // completed directly and the waiting caller still resumes.
      if (self) QMetaObject::invokeMethod(self.data(), finish, Qt::QueuedConnection);
      else finish();
    });
  };
  QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
  co_return co_await answer.wait();
}

struct MethodResult::State {
  ChannelMessenger::Reply reply;
  bool answered = false;

  // The flag is set and the callback moved out before it runs, so a second answer made from inside
  // the callback does nothing.
  void answer(std::optional<QByteArray> bytes) {
    if (answered) return;
    answered = true;
    auto send = std::move(reply);
    send(std::move(bytes));
  }
  // Runs when the last MethodResult copy goes; nullopt is the same answer notImplemented gives.
  ~State() {
    if (!answered && reply) reply(std::nullopt);
  }
};

MethodResult::MethodResult(ChannelMessenger::Reply reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
}

void MethodResult::success(const QVariant& result) const {
  QByteArray bytes;
  try {
    bytes = MethodCodec::encodeSuccess(result);
  } catch (const CodecError& e) {
    // A result the codec cannot carry becomes an error reply, so the caller learns the reason
    // instead of getting no proper answer.
    bytes = MethodCodec::encodeError("invalid_result", QString::fromStdString(e.what()), {});
  }
  state_->answer(bytes);
}

void MethodResult::error(const QString& code, const QVariant& message, const QVariant& details) const {
  QByteArray bytes;
  try {
    bytes = MethodCodec::encodeError(code, message, details);
  } catch (const CodecError&) {
    // The second attempt keeps only what is sure to encode: the code and a string message. Details
    // are dropped even if the message was the part that failed.
    bytes = MethodCodec::encodeError(code, message.typeId() == QMetaType::QString ? message : QVariant(), {});
  }
  state_->answer(bytes);
}

void MethodResult::notImplemented() const { state_->answer(std::nullopt); }

bool MethodResult::answered() const { return state_->answered; }

MethodChannel::MethodChannel(QString name, ChannelMessenger* messenger) : name_(std::move(name)), messenger_(messenger) {}

Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
  // Encoding happens before the first wait, so a value the codec cannot carry fails the
  // call at once and the caller keeps its own copy either way.
  QByteArray call = MethodCodec::encodeCall(method, arguments);
  // Name and messenger are copied to locals, so nothing after the wait reads this MethodChannel.
  QString channel = name_;
  QPointer<ChannelMessenger> messenger(messenger_);
  if (!messenger) throw MissingChannelHandler(channel, method);
  std::optional<QByteArray> reply = co_await messenger->send(channel, call);
  // A missing handler and a notImplemented answer both arrive as nullopt and cannot be told apart
  // here.
  if (!reply) throw MissingChannelHandler(channel, method);
  MethodCodec::Envelope envelope = MethodCodec::decodeEnvelope(*reply);
  if (!envelope.success) throw ChannelError(envelope.code, envelope.message, envelope.details);
  co_return envelope.result;
}

void MethodChannel::setMethodCallHandler(Handler handler) const {
  if (!messenger_) return;
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  // The stored function holds the handler but not this MethodChannel, so it stays installed after
  // the channel object is gone, until it is replaced or removed.
  messenger_->setMessageHandler(name_, [handler = std::move(handler)](const QByteArray& message, ChannelMessenger::Reply reply) {
    // Made before decoding, so a call that cannot be decoded is answered with an error too.
    MethodResult result(std::move(reply));
    MethodCall call;
    try {
      std::tie(call.method, call.arguments) = MethodCodec::decodeCall(message);
    } catch (const CodecError& e) {
      result.error("invalid_call", QString::fromStdString(e.what()));
      return;
    }
    handler(call, result);
  });
}

Task<bool> coverNetworkAllowed(ChannelMessenger* messenger) {
  const MethodChannel channel(QStringLiteral("korvel/cover_network"), messenger);
  const QVariant reply = co_await channel.invokeMethod(QStringLiteral("allowed"));
  // The type is checked first because toBool also turns other values, such as the number 1 or the
  // string "true", into true.
  co_return reply.typeId() == QMetaType::Bool && reply.toBool();
}

}  // namespace korvel
