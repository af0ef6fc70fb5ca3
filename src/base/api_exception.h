#pragma once
// The error of every Korvel API call and of most services.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// Why an exchange failed below HTTP.
enum class KorvelTransportFailure {
  cancelled,     // aborted through its cancel signal
  closedBody,    // the connection closed while the body was arriving
  closedClient,  // the HTTP client had already been closed
  closedHeader,  // the connection closed before the full response header arrived
  other,         // any other failure of the HTTP client
  reset,         // the peer reset the connection
  socket,        // the connection could not be made or failed at the socket
  tls,           // the TLS handshake failed, a refused certificate included
};

// "KorvelTransportFailure." followed by the member name.
std::string toString(KorvelTransportFailure failure);
std::string_view memberName(KorvelTransportFailure failure);

class ApiException : public std::exception {
 public:
  struct Options {
    std::optional<int> statusCode;
    std::optional<KorvelTransportFailure> transportFailure;
  };

  explicit ApiException(std::string message, Options options = {})
      : message_(std::move(message)),
        statusCode_(options.statusCode),
        transportFailure_(options.transportFailure) {}

  // A whole English sentence, shown to the user unchanged.
  const std::string& message() const noexcept { return message_; }
  // The HTTP status when a server, or a handler acting as one, answered.
  std::optional<int> statusCode() const noexcept { return statusCode_; }
  std::optional<KorvelTransportFailure> transportFailure() const noexcept { return transportFailure_; }

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::optional<int> statusCode_;
  std::optional<KorvelTransportFailure> transportFailure_;
};

// A time budget ran out before the reply was complete. The server may have acted on the
// request, so callers that must not repeat work tell this apart from an outage by its type.
class KorvelTimeoutException : public ApiException {
 public:
  using ApiException::ApiException;
};

}  // namespace korvel
