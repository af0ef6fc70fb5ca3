// The device back end's in-process entry and route switch on a request: the first line is
// "METHOD /path", the second the query ("a=1&b=2", empty for none), the rest the body (JSON when it
// parses, raw bytes otherwise). A refused request leaves the device state byte-identical; none
// fails with anything but the API's error or a format error. Each input gets a new library over a
// small state, the singleton reset, and a closed HTTP client, so nothing leaves the process.

#include "base/api_exception.h"
#include "base/canonical_json.h"
#include "base/format_exception.h"
#include "base/http_client.h"
#include "base/json.h"
#include "device_backend/mobile_korvel.h"

#include "fuzz_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using korvel::Json;

Json deviceState() {
  const Json slide{{"id", "s1"}, {"status", "complete"}, {"asset", "assets/s1.png"}, {"title", "Dock"}};
  return Json{{"source_id", "dev"},
              {"projects",
               Json{{"p1", Json{{"id", "p1"}, {"name", "One"}, {"updated", 1.0}, {"slides", Json::array({slide})}}},
                    {"p2", Json{{"id", "p2"}, {"name", "Two"}, {"updated", 2.0}, {"_network_origin", "mac:x"},
                                {"slides", Json::array()}}}}},
              {"products", Json::object()},
              {"jobs", Json::object()},
              {"requests", Json::object()},
              {"deletions", Json::object()}};
}

std::string_view line(std::string_view& rest) {
  const auto end = rest.find('\n');
  const std::string_view head = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  return head;
}

korvel::KorvelQuery queryOf(std::string_view text) {
  korvel::KorvelQuery query;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    const auto eq = pair.find('=');
    query.emplace_back(std::string(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1)));
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
  }
  return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  fuzz::ensureApplication();
  std::string_view rest = fuzz::asText(data, size);
  const std::string_view request = line(rest);
  const auto space = request.find(' ');
  if (space == std::string_view::npos) return 0;
  const std::string method(request.substr(0, space));
  const std::string path(request.substr(space + 1));
  // Never let a path that climbs out of the library folder loose on the machine running the fuzzer.
  if (path.find("..") != std::string::npos || path.find('%') != std::string::npos ||
      path.find('\\') != std::string::npos) {
    return 0;
  }
  const std::string_view queryText = line(rest);
  std::optional<KorvelQuery> query;
  if (!queryText.empty()) query = queryOf(queryText);
  MobileKorvel::Body body = Json::object();
  if (const auto json = parseJson(rest)) {
    body = *json;
  } else {
    body = QByteArray(rest.data(), static_cast<qsizetype>(rest.size()));
  }

  static QTemporaryDir folder;
  QDir(folder.path()).removeRecursively();
  MobileKorvel::resetForTests();
  auto client = HttpClient::create();
  client->close();
  MobileKorvel::setContextHttpClient(client);
  auto library = std::make_shared<MobileKorvel>(folder.path(), Json::object(), deviceState(), true);
  const std::string before = canonicalJsonText(library->state);

  std::exception_ptr error;
  const auto answer = fuzz::runToEnd(library->request(method, path, std::move(body), std::move(query)), &error);
  if (!answer) {
    try {
      std::rethrow_exception(error);
    } catch (const ApiException&) {
    } catch (const FormatException&) {
    } catch (const std::exception& other) {
      fuzz::fail("a request failed with an unexpected error", other.what());
    }
    KORVEL_FUZZ_CHECK(canonicalJsonText(library->state) == before, method + " " + path);
  }
  // Let what the request left running finish before the next library takes its place.
  for (int i = 0; i < 8; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  library.reset();
  MobileKorvel::resetForTests();
  return 0;
}
