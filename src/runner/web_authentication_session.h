#pragma once
// A system browser sign-in sheet that ends at a callback URL of a custom scheme.

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace korvel {

enum class WebAuthenticationError {
  canceledLogin,  // the user closed the sheet
  other,
};

class WebAuthenticationSession {
 public:
  // The completion may be called on any thread, once.
  using Completion = std::function<void(std::optional<QUrl> callback, std::optional<WebAuthenticationError> error)>;
  virtual ~WebAuthenticationSession() = default;
  // False when the sheet could not be shown.
  virtual bool start() = 0;
};

using WebAuthenticationSessionFactory = std::function<std::unique_ptr<WebAuthenticationSession>(
    const QUrl& url, const QString& callbackScheme, WebAuthenticationSession::Completion completion)>;

}  // namespace korvel
