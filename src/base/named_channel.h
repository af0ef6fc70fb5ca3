#pragma once
// Named channels between the App library and the executable: method calls with the
// standard method codec. Handlers run on the UI thread; results and errors come back
// asynchronously on the UI thread, never inside the call.

#include "base/task.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace korvel {

// The other side answered with an error (code, message or none, details).
class ChannelError : public std::runtime_error {
 public:
  ChannelError(QString code, QVariant message, QVariant details);
  const QString& code() const { return code_; }
  // The message, or an empty string when the error had none.
  QString message() const { return message_.toString(); }
  bool hasMessage() const { return message_.typeId() == QMetaType::QString; }
  const QVariant& details() const { return details_; }

 private:
  QString code_;
  QVariant message_;
  QVariant details_;
};

// No handler answers this channel, or its handler does not implement the method.
// Callers that can do without the channel catch this one and go on.
class MissingChannelHandler : public std::runtime_error {
 public:
  MissingChannelHandler(const QString& channel, const QString& method);
  const QString& channel() const { return channel_; }
  const QString& method() const { return method_; }

 private:
  QString channel_;
  QString method_;
};

// Carries encoded messages between the two sides of every channel of one engine.
class ChannelMessenger : public QObject {
  Q_OBJECT
 public:
  // `reply` takes the encoded answer, or nullopt for "not implemented".
  using Reply = std::function<void(std::optional<QByteArray>)>;
  using MessageHandler = std::function<void(const QByteArray& message, Reply reply)>;

  explicit ChannelMessenger(QObject* parent = nullptr);

  // Installs or (with an empty handler) removes the handler of a channel.
  void setMessageHandler(const QString& channel, MessageHandler handler);
  bool hasHandler(const QString& channel) const;

  // Delivers the message on a later turn of the event loop; resolves with the answer,
  // or nullopt when nobody handles the channel.
  Task<std::optional<QByteArray>> send(QString channel, QByteArray message);

 private:
  QHash<QString, MessageHandler> handlers_;
};

struct MethodCall {
  QString method;
  QVariant arguments;
};

// The one answer to a call. Copies share it; only the first answer counts, and a call left
// unanswered when the last copy goes is answered "not implemented" so that no caller hangs.
class MethodResult {
 public:
  explicit MethodResult(ChannelMessenger::Reply reply);
  void success(const QVariant& result = {}) const;
  void error(const QString& code, const QVariant& message = {}, const QVariant& details = {}) const;
  void notImplemented() const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult result)>;

  MethodChannel(QString name, ChannelMessenger* messenger);

  const QString& name() const { return name_; }

  // Resolves with the result; throws ChannelError or MissingChannelHandler.
  Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;
  void setMethodCallHandler(Handler handler) const;

 private:
  QString name_;
  ChannelMessenger* messenger_;
};

// The cover network check: "korvel/cover_network" method "allowed"; true only for the boolean
// true. Fails as the channel does (MissingChannelHandler without a handler), which ends the
// cache's prefetch round.
Task<bool> coverNetworkAllowed(ChannelMessenger* messenger);

}  // namespace korvel
