// MobileKorvel's calls to the outside services: gates, keys, lease, time limits, statuses,
// receipts and the mapping of transport failures.

#include "device_backend/provider_calls.h"

#include "base/clock.h"
#include "base/completer.h"
#include "base/file_system_exception.h"
#include "base/format_exception.h"
#include "base/http_client.h"
#include "base/json_values.h"
#include "base/korvel_regex.h"
#include "base/text_units.h"
#include "base/wait_at_most.h"
#include "device_backend/background_leases.h"
#include "device_backend/mobile_korvel.h"
#include "linking/korvel_diagnostics.h"
#include "overlay/planning/gemini_text.h"
#include "runtime/json_codecs.h"
#include "runtime/short_lived_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace korvel {

namespace {

// The name goes into the HTTP error text shown for a failed call; the credential is the entry
// looked up in the credentials map.
struct Service {
  const char* name;
  const char* credential;
};

// Hosts must match exactly. An empty result makes providerCallOn refuse the call before it builds
// a request or looks for a key.
std::optional<Service> serviceOf(const std::string& host) {
  if (host == kGeminiHost) return Service{"Gemini", "gemini"};
  if (host == kOpenAiHost) return Service{"OpenAI", "openai"};
  if (host == kProductServiceHost) return Service{"Product service", "scrape"};
  return std::nullopt;
}

// Returned by reference to one function-local static, so the test setter and providerClient_ work
// on the same value.
std::optional<HttpClientOptions>& providerOptionsForTests() {
  static std::optional<HttpClientOptions> options;
  return options;
}

// A sent vision body is tens of megabytes, and handing that much memory back takes the UI thread
// milliseconds: a large one is released in a worker.
void releaseElsewhere(QByteArray sent) {
  // A body at or under the limit is freed right here, when the by-value parameter goes out of
  // scope.
  if (std::size_t(sent.size()) <= kKorvelInlinePayloadLimit) return;
  // The lambda is mutable because it empties its own capture, which drops the bytes inside the
  // worker rather than wherever the function object is later destroyed.
  std::function<void()> release = [sent = std::move(sent)]() mutable { sent = QByteArray(); };
  (void)runInShortLivedWorker<void>("Korvel request release", std::move(release));
}

// One exchange: the limit runs until the head, then again from the head to the end of the body.
struct Exchange {
  // Completed by the head event and also by finish, so a waiter wakes when no head came at all.
  // Check the head field after waiting.
  Completer<void> headArrived;
  Completer<void> ended;
  std::unique_ptr<Timer> timer;
  // Still null between arming the timer and the return of start, which is why the timer callback
  // tests it before aborting.
  std::shared_ptr<HttpTransfer> transfer;
  std::optional<HttpHead> head;
  std::exception_ptr error;
  bool overflow = false;
  bool timedOut = false;
  Duration limit{};

  // Stops the timer and wakes both waiters, whichever way the exchange ended. It can run more than
  // once, and headArrived is usually complete already, so a repeated completion has to stay
  // harmless.
  void finish() {
    if (timer) timer->stop();
    headArrived.complete();
    ended.complete();
  }
  // Starts the limit from zero, so a second call gives the body a full period: an image call whose
  // head arrives after 500 s still has 600 s for its body. The exchange owns the timer, so the
  // callback holds a weak pointer; a strong one would form a cycle and keep both alive.
  void arm(const std::shared_ptr<Exchange>& self) {
    std::weak_ptr<Exchange> weak = self;
    timer->start(limit, false, [weak] {
      if (auto e = weak.lock()) {
        // Set before the abort, so an end event caused by the abort finds the timeout already
        // recorded.
        e->timedOut = true;
        if (e->transfer) e->transfer->abort();
        e->finish();
      }
    });
  }
  // The failure that ended the exchange early, if any.
  void raise() const {
    // The timeout is tested first because aborting the transfer may also leave an error behind,
    // and the timeout is the real cause. With nothing recorded the method simply returns, and the
    // exchange counts as ended normally.
    if (timedOut) throw HttpError(HttpError::Kind::timeout, "The provider did not answer in time");
    if (overflow) throw HttpError(HttpError::Kind::client, "The provider's reply is too large");
    if (error) std::rethrow_exception(error);
  }
};

// Ties the transfer's events to a fresh Exchange. The events hold weak pointers, so the caller
// must keep the returned pointer for as long as it waits; once it is dropped, late events do
// nothing.
std::shared_ptr<Exchange> startExchange(const std::shared_ptr<HttpClient>& client, HttpRequest request,
                                        Duration limit) {
  auto exchange = std::make_shared<Exchange>();
  exchange->limit = limit;
  exchange->timer = appClock().createTimer();
  std::weak_ptr<Exchange> weak = exchange;
  HttpTransferEvents events;
  events.head = [weak](const HttpHead& head) {
    auto e = weak.lock();
    // A head that arrives after the timeout is ignored. Otherwise it would arm the timer again and
    // make a call that has already failed look answered.
    if (!e || e->timedOut) return;
    e->head = head;
    e->arm(e);  // the body gets a limit of its own
    e->headArrived.complete();
  };
  events.overflow = [weak] {
    if (auto e = weak.lock()) {
      e->overflow = true;
      e->finish();
    }
  };
  events.end = [weak](std::exception_ptr error) {
    auto e = weak.lock();
    if (!e) return;
    e->error = error;
    e->finish();
  };
  // Armed before the transfer starts, so connecting and sending the request body count against the
  // first limit too.
  exchange->arm(exchange);
  exchange->transfer = client->start(std::move(request), kProviderReplyMaxBytes, std::move(events));
  return exchange;
}

// Tells calls that expect text from calls that expect an image; this picks the time limit and the
// wording of the failure message. OpenAI calls count as structured, others only when
// generationConfig carries a responseFormat.
bool structuredCall(const std::string& host, const std::optional<Json>& body) {
  if (host == kOpenAiHost) return true;
  if (!body) return false;
  const Json& config = field(*body, "generationConfig");
  return config.is_object() && config.contains("responseFormat");
}

std::string providerUrl(const std::string& host, const std::string& path, const std::optional<KorvelQuery>& query) {
  QUrl url;
  url.setScheme("https");
  url.setHost(qtext(host));
  url.setPath(qtext(path));
  if (query && !query->empty()) {
    QUrlQuery encoded;
    for (const auto& [key, value] : *query) {
      // Encoded before being added because QUrlQuery would otherwise leave separators ambiguous:
      // the value "a&b" goes in as "a%26b" and stays one value instead of starting a second
      // parameter.
      encoded.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(qtext(key))),
                           QString::fromUtf8(QUrl::toPercentEncoding(qtext(value))));
    }
    url.setQuery(encoded.query(QUrl::FullyEncoded), QUrl::StrictMode);
  }
  return utf8(url.toString(QUrl::FullyEncoded));
}

// HTTP header names ignore case, so each name is lowered before comparing. The name passed in must
// already be lower case or it will not match.
bool hasHeader(const HttpHeaders& headers, std::string_view lowerName) {
  for (const auto& [name, value] : headers) {
    if (utf8(qtext(name).toLower()) == lowerName) return true;
  }
  return false;
}

// Rethrows the exception to sort it by type, so the pointer must not be null. The order of the
// handlers matters: MobileProviderFailure and UnusableImageResponse derive from ApiException and
// would lose their details if its handler came first. A type with no handler keeps "unknown" and
// "unconfirmed".
Json failureDiagnostics(std::exception_ptr error) {
  std::string kind = "unknown";
  std::string code = "unconfirmed";
  std::optional<int> osError;
  try {
    std::rethrow_exception(error);
  } catch (const MobileProviderFailure& e) {
    // This failure was classified when it was made, so its stored values are passed on and a
    // second pass gives the same answer.
    kind = e.exceptionKind();
    code = e.transportCode();
    osError = e.osErrorCode();
  } catch (const BackgroundUnavailable&) {
    kind = "api";
    code = "lifecycle_paused";
  } catch (const UnusableImageResponse& e) {
    kind = "api";
    code = e.decodeFailure() ? "response_decode" : "no_image";
  } catch (const KorvelTimeoutException& e) {
    kind = "timeout";
    // The kind stays "timeout" in both cases; a status code shows that the service did answer, so
    // the code becomes "http_error".
    code = e.statusCode() ? "http_error" : "timeout";
  } catch (const ApiException& e) {
    kind = "api";
    // A refusal made before sending, such as a missing key, carries no status and is reported as
    // "unconfirmed"; a reply of 503 carries one and becomes "http_error".
    code = e.statusCode() ? "http_error" : "unconfirmed";
  } catch (const HttpError& e) {
    switch (e.kind()) {
      case HttpError::Kind::timeout:
        kind = "timeout";
        code = "timeout";
        break;
      case HttpError::Kind::tls:
        kind = "tls";
        code = "tls_error";
        break;
      case HttpError::Kind::socket:
        kind = "socket";
        code = "connection_error";
        // Zero means that no system error is known. Values beyond 65535 in either direction are
        // left out, so 70000 gives a socket failure without an os_error_code.
        if (e.osError() != 0 && e.osError() >= -65'535 && e.osError() <= 65'535) osError = e.osError();
        break;
      default:  // a body cut short, an oversize reply, an abort, a closed client
        kind = "http_client";
        code = "connection_error";
        break;
    }
  } catch (const WaitTimeout&) {
    kind = "timeout";
    code = "timeout";
  } catch (const FormatException&) {
    kind = "format";
    code = "response_decode";
  } catch (const FileSystemException&) {
    kind = "filesystem";
    code = "storage_error";
  } catch (const std::filesystem::filesystem_error&) {
    kind = "filesystem";
    code = "storage_error";
  } catch (...) {
  }
  Json map{{"transport_code", code}, {"exception_kind", kind}};
  // Added only when known; readers test for the entry rather than for a special number.
  if (osError) map["os_error_code"] = *osError;
  return map;
}

}  // namespace

Json mobileProviderFailureDiagnostics(std::exception_ptr error) { return failureDiagnostics(std::move(error)); }

std::string mobileProviderFailureCategory(std::exception_ptr error) {
  return failureDiagnostics(std::move(error))["transport_code"].get<std::string>();
}

// ---- Receipts ----

QString MobileKorvel::responseFile(const std::string& receipt) const {
  static const KorvelRegex& pattern = korvelPattern<"^receipts/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+\\.json$">();
  // Allows exactly one folder and one file name under receipts, neither with dots or slashes of
  // its own: "receipts/job-1/part_2.json" passes, "receipts/../x.json" throws. Every receipt path
  // used for reading or writing here comes through this check.
  if (!pattern.test(receipt)) throw ApiException(provider_text::kInvalidReceipt);
  return directory_ + "/" + qtext(receipt);
}

// Writes the reply beside its final name and then renames it. The calls treat an existing receipt
// file as a finished reply and replay it, so a half-written file must never appear under that
// name.
Task<> MobileKorvel::storeResponse(std::string receipt, QByteArray bytes) {
  const QString file = responseFile(receipt);
  if (!QDir().mkpath(QFileInfo(file).absolutePath())) throw FileSystemException("The receipt folder could not be made.");
  // Kept in the same folder, so the rename stays within one file system and does not become a
  // copy.
  const QString pending = file + ".pending";
  {
    QFile out(pending);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      throw FileSystemException("The provider reply could not be saved.");
    }
    // A short write or a failed flush, as on a full disk, counts as failure; the partial file is
    // removed and an older receipt stays untouched.
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written) {
      QFile::remove(pending);
      throw FileSystemException("The provider reply could not be saved.");
    }
  }
  std::error_code failure;
  std::filesystem::rename(pending.toStdString(), file.toStdString(), failure);  // replaces an older receipt
  if (failure) {
    QFile::remove(pending);
    throw FileSystemException("The provider reply could not be saved.");
  }
  // Nothing is awaited in this body, so this statement is what makes the function a coroutine.
  co_return;
}

// Turns any decoding failure into UnusableImageResponse, so callers meet one type for a bad paid
// reply. Valid JSON that is not an object, such as [], is refused the same way.
Task<Json> MobileKorvel::readImageReply_(Task<Json> decoding) {
  Json reply;
  try {
    reply = co_await std::move(decoding);
  } catch (...) {
    throw UnusableImageResponse(true);
  }
  if (!reply.is_object()) throw UnusableImageResponse(true);
  co_return reply;
}

Task<Json> MobileKorvel::decodeImageReply(QByteArray bytes) { return readImageReply_(decodeKorvelJsonBytes(std::move(bytes))); }

// ---- Calls ----

void MobileKorvel::setProviderClientOptionsForTests(std::optional<HttpClientOptions> options) {
  // Cleared here and again in providerClient_, so a provider client is never created with a
  // fingerprint. New options reach the next client that is created, not one already open.
  if (options) options->fingerprint.reset();
  providerOptionsForTests() = std::move(options);
}

std::shared_ptr<HttpClient> MobileKorvel::providerClient_() {
  // One client is shared by the provider calls and made on first use; a closed one is replaced
  // here, so callers should ask again for each call instead of keeping it.
  if (!providerHttp_ || providerHttp_->isClosed()) {
    HttpClientOptions options = providerOptionsForTests().value_or(HttpClientOptions{});
    options.fingerprint.reset();
    providerHttp_ = HttpClient::create(std::move(options));
  }
  return providerHttp_;
}

// Hands the coroutine a shared pointer to this object, which keeps it alive across suspensions
// even if the caller lets go. The object must therefore be owned by a shared_ptr.
Task<Json> MobileKorvel::provider(std::string host, std::string path, std::optional<Json> body,
                                  std::optional<KorvelQuery> query, std::optional<std::string> responseReceipt) {
  return providerOn(shared_from_this(), std::move(host), std::move(path), std::move(body), std::move(query),
                    std::move(responseReceipt));
}

Task<Json> MobileKorvel::provider_(std::string host, std::string path, std::optional<Json> body,
                                   std::optional<KorvelQuery> query, std::optional<std::string> responseReceipt) {
  return providerCallOn(shared_from_this(), std::move(host), std::move(path), std::move(body), std::move(query),
                        std::move(responseReceipt));
}

// Wraps paid generation calls in a background lease. Replays, calls without a body and calls to
// the product service go straight through, since they start no generation.
Task<Json> MobileKorvel::providerOn(std::shared_ptr<MobileKorvel> self, std::string host, std::string path,
                                    std::optional<Json> body, std::optional<KorvelQuery> query,
                                    std::optional<std::string> responseReceipt) {
  // A malformed receipt path throws here, before a lease is taken or anything is sent.
  const bool replay = responseReceipt && QFileInfo::exists(self->responseFile(*responseReceipt));
  if (replay || !body || (host != kGeminiHost && host != kOpenAiHost)) {
    Task<Json> direct = self->provider_(std::move(host), std::move(path), std::move(body), std::move(query),
                                        std::move(responseReceipt));
    co_return co_await std::move(direct);
  }
  Task<std::shared_ptr<BackgroundLease>> acquiring =
      BackgroundGeneration::coordinator().acquire({.localProcessing = true, .onInterrupted = nullptr,
                                                   .requireLocalParent = false});
  // The call is not started until the lease is granted, so a failure to get one means that nothing
  // was sent.
  std::shared_ptr<BackgroundLease> lease = co_await std::move(acquiring);
  Json result;
  std::exception_ptr failure;
  try {
    Task<Json> call = self->provider_(std::move(host), std::move(path), std::move(body), std::move(query),
                                      std::move(responseReceipt));
    result = co_await std::move(call);
  } catch (...) {
    // The exception is set aside because co_await is not allowed inside a catch handler, and the
    // lease has to be released before the failure travels on.
    failure = std::current_exception();
  }
  Task<> releasing = lease->release();
  co_await std::move(releasing);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Runs one call in a fixed order: replay, host and key checks, encoding, sending, status, body,
// storing, decoding. Failures before the try block leave as they are, because nothing was sent;
// from there on, anything that is not an ApiException becomes a MobileProviderFailure.
Task<Json> MobileKorvel::providerCallOn(std::shared_ptr<MobileKorvel> self, std::string host, std::string path,
                                        std::optional<Json> body, std::optional<KorvelQuery> query,
                                        std::optional<std::string> responseReceipt) {
  // A stored reply is replayed whatever the host, key or network: it was paid for once.
  if (responseReceipt) {
    const QString file = self->responseFile(*responseReceipt);
    if (QFileInfo::exists(file)) {
      QFile in(file);
      if (!in.open(QIODevice::ReadOnly)) throw FileSystemException("The saved provider reply could not be read.");
      QByteArray stored = in.readAll();
      in.close();
      // A stored reply that does not decode throws UnusableImageResponse; it does not fall through
      // to a new paid request.
      Task<Json> decoding = decodeImageReply(std::move(stored));
      co_return co_await std::move(decoding);
    }
  }

  const std::optional<Service> service = serviceOf(host);
  if (!service) throw ApiException(provider_text::kHostDisabled);
  if (host == kOpenAiHost) {
    // Path, model and schema name must all match. A request with the right model but another
    // schema name is refused before the key is read.
    const bool textArrows = path == kOpenAiResponsesPath && body && fieldIsText(*body, "model", kOpenAiTextModel) &&
                            fieldIsText(field(field(*body, "text"), "format"), "name", kTextArrowsSchemaName);
    if (!textArrows) throw ApiException(provider_text::kOpenAiOnlyTextArrows);
  }
  const std::string url = providerUrl(host, path, query);
  const Json& credential = field(self->credentials, service->credential);
  // An empty text counts as a missing key, the same as an absent entry or one of another type.
  if (!credential.is_string() || credential.get_ref<const std::string&>().empty()) {
    throw ApiException(provider_text::kKeyMissing);
  }
  const std::string key = credential.get<std::string>();

  HttpRequest request;
  request.method = body ? "POST" : "GET";
  request.url = url;
  if (host == kGeminiHost) {
    request.headers = {{"x-goog-api-key", key}, {"Content-Type", "application/json"}};
  } else if (host == kOpenAiHost) {
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
  } else {
    // No content type is set here, because a lookup has no body; the step after encoding adds one
    // when there is a body.
    request.headers = {{"x-api-key", key}};
  }
  // Read before the body is moved into its encoder.
  const bool structured = structuredCall(host, body);
  if (body) {
    // An encoding failure is raised as it is: nothing was sent. Moved: a vision body is large.
    Task<QByteArray> encoding = encodeKorvelRequest(std::move(*body));
    request.body = co_await std::move(encoding);
    // The Gemini and OpenAI headers already name the type, and adding it again would send the
    // header twice.
    if (!hasHeader(request.headers, "content-type")) request.headers.emplace_back("Content-Type", "application/json");
    // A paid call must never go twice: libcurl re-sends on a reused connection that died quietly.
    request.freshConnection = true;
  }
  // Moving the body's contents out leaves the optional engaged, so testing it still tells a POST
  // from a GET here and in the messages below. A lookup gets 65 s, a structured call 300 s and an
  // image call 600 s.
  const Duration limit = !body ? Duration(kLookupLimit) : structured ? Duration(kStructuredLimit) : Duration(kImageLimit);

  std::exception_ptr failure;
  try {
    std::shared_ptr<Exchange> exchange = startExchange(self->providerClient_(), std::move(request), limit);
    co_await exchange->headArrived.wait();
    // The wait also ends through finish, so a missing head means the exchange failed first, and
    // raise throws the recorded cause.
    if (!exchange->head) exchange->raise();
    const int status = exchange->head->statusCode;
    // Only 200 counts as success, so even another 2xx status fails. The transfer is aborted
    // without reading the error body, and finish stops the timer.
    if (status != 200) {
      exchange->transfer->abort();
      exchange->finish();
      if (host == kProductServiceHost && status == 402) throw ApiException(provider_text::kProductBilling);
      throw ApiException(std::string(service->name) + " returned HTTP " + std::to_string(status) +
                             ". Check API access, billing and limits. No automatic retry was made.",
                         {.statusCode = status, .transportFailure = std::nullopt});
    }
    co_await exchange->ended.wait();
    // Must come before the body is taken: the wait ends in the same way for a whole reply and for
    // one cut short, and this check tells them apart.
    exchange->raise();
    releaseElsewhere(exchange->transfer->takeRequestBody());
    QByteArray reply = exchange->transfer->takeBody();
    if (responseReceipt) {
      // Stored before decoding, so even a reply that does not decode is kept, and repeating the
      // call with this receipt replays it instead of paying again. A failed save enters the
      // general handler below and is reported as "storage_error".
      Task<> storing = self->storeResponse(*responseReceipt, reply);
      co_await std::move(storing);
      Task<Json> decoding = readImageReply_(decodeKorvelJsonBytes(std::move(reply)));
      co_return co_await std::move(decoding);
    }
    std::optional<QString> contentType;
    if (std::optional<std::string> type = exchange->head->header("content-type")) contentType = qtext(*type);
    Task<Json> decoding = decodeKorvelHttpJson(std::move(reply), contentType);
    co_return co_await std::move(decoding);
  } catch (const ApiException&) {
    // These already carry their own user text, and UnusableImageResponse must keep its type, so
    // they skip the transport mapping and its diagnostics record.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }

  const Json diagnostics = mobileProviderFailureDiagnostics(failure);
  const std::string code = diagnostics["transport_code"].get<std::string>();
  const std::string kind = diagnostics["exception_kind"].get<std::string>();
  std::optional<int> osError;
  if (diagnostics.contains("os_error_code")) osError = diagnostics["os_error_code"].get<int>();
  // Records categories, not the URL, key or message. The phase entry carries the system error as
  // text: 54 becomes "os_errno_54".
  KorvelDiagnostics::current()->record(
      "provider.request_failed",
      {{"reason", code},
       {"kind", kind},
       {"phase", osError ? "os_errno_" + std::to_string(*osError) : std::string("os_errno_unavailable")},
       {"method", body ? "POST" : "GET"},
       {"executor", "local"}});
  // A lookup only suggests checking the network. A call with a body may have reached the provider,
  // so the text warns of billing: a timed-out image call reads "without a confirmed image
  // (timeout)".
  const std::string message =
      !body ? std::string(provider_text::kProductUnreachable)
            : "Generation ended without a confirmed " + std::string(structured ? "text result" : "image") + " (" + code +
                  "). It may have been billed. Review usage before retrying.";
  throw MobileProviderFailure(message, code, kind, osError);
}

}  // namespace korvel
