// A Gemini call of Text & Arrows size (20 JPEG data URLs of about 300 KB) from the adapter to a
// loopback HTTPS fake of the Gemini host, beside the curl tool posting the same body to the same
// fake, with the longest stall of this thread's event loop during each.
#include "base/http_client.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "overlay/planning/gemini_text.h"

#include "bench_tasks.h"
#include "support/fake_http_server.h"

#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using korvel::Json;
using korvel::MobileKorvel;
using korvel::bench::await;
using korvel::bench::StallMeter;
using namespace korvel::testing;

const std::string kPath = "/v1beta/models/gemini-3.8-flash:generateContent";

// The seed is fixed, so each run posts the same bytes. Every image follows a text item naming its
// number, which makes 40 content items for 20 images.
Json textArrowsRequest() {
  Json content = Json::array();
  QRandomGenerator random(27);
  for (int i = 0; i < 20; ++i) {
    // Base64 turns 3 bytes into 4 characters, so 225,000 bytes become exactly 300,000 characters
    // without padding, and the 20 images come to about 6 MB of text.
    QByteArray noise(225'000, '\0');
    for (char& c : noise) c = char(random.bounded(256));
    content.push_back(Json{{"type", "input_text"}, {"text", "Image " + std::to_string(i + 1)}});
    content.push_back(Json{{"type", "input_image"},
                           {"image_url", "data:image/jpeg;base64," + noise.toBase64().toStdString()},
                           {"detail", "original"},
                           {"media_resolution", "high"}});
  }
  return Json{{"model", "gemini-3.8-flash"},
              {"store", false},
              {"instructions", "Plan the callouts."},
              {"input", Json::array({Json{{"role", "user"}, {"content", std::move(content)}}})},
              {"text", {{"format", {{"type", "json_schema"}, {"name", "photo_callout_layouts"}, {"strict", true},
                                    {"schema", {{"type", "object"}}}}}}},
              {"max_output_tokens", 20000}};
}

// Built on the first call and shared afterwards. Benchmarks call it once before their timed loop,
// so that generating the noise is not measured.
const Json& request() {
  static const Json value = textArrowsRequest();
  return value;
}

const FakeResponse& reply() {
  // The model's text is itself JSON, hence the escaped quotes: the inner document is an object
  // with an empty layouts array.
  static const FakeResponse value = FakeResponse::json(
      R"({"candidates":[{"content":{"parts":[{"text":"{\"layouts\":[]}"}]},"finishReason":"STOP"}]})");
  return value;
}

// The certificate must stay declared before the server, whose initializer uses it. It is issued
// for the real host name, because the client still addresses that name while connecting to
// loopback.
struct Fixture {
  TestCertificate certificate = TestCertificate::issuedFor({korvel::kGeminiHost});
  FakeHttpServer server{[](const FakeRequest&) { return reply(); }, certificate};
};

// Covers the whole round trip: the request is adapted anew on each call, sent, and the reply
// adapted back. The library is taken by value, so the coroutine frame keeps it alive until the
// reply is in.
korvel::Task<Json> call(std::shared_ptr<MobileKorvel> library) {
  const Json body = korvel::GeminiText::request(request(), "gemini-3.8-flash");
  korvel::Task<Json> sending = library->provider(korvel::kGeminiHost, kPath, body);
  co_return korvel::GeminiText::response(co_await std::move(sending));
}

void BM_GeminiTextArrowsCall(benchmark::State& state) {
  Fixture fixture;
  korvel::HttpClientOptions options;
  options.trustedRootPem = fixture.certificate.authorityPem;
  options.connectTo = {std::string(korvel::kGeminiHost) + ":443:127.0.0.1:" + std::to_string(fixture.server.port())};
  // These options outlive this function, so they are set before the library opens and cleared
  // again at the end; otherwise later benchmarks would inherit a route to a server that is gone.
  MobileKorvel::setProviderClientOptionsForTests(options);
  QTemporaryDir dir;
  auto library = await(MobileKorvel::open(dir.path(), Json::object()));
  library->credentials = Json{{"gemini", "bench-key"}};
  request();
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    benchmark::DoNotOptimize(await(call(library)));
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
  // Reads the last request the fake received, so at least one pass must have run.
  state.counters["body_bytes"] = double(fixture.server.requests().back().body.size());
  // The library is released before the shared state is reset, and both happen while the fixture's
  // server is still up.
  library.reset();
  MobileKorvel::resetForTests();
  MobileKorvel::setProviderClientOptionsForTests(std::nullopt);
}
BENCHMARK(BM_GeminiTextArrowsCall)->Unit(benchmark::kMillisecond)->Iterations(10);

// The adapter alone, which runs on the UI thread before the body goes to its encoding worker.
void BM_GeminiRequestAlone(benchmark::State& state) {
  request();
  for (auto _ : state) benchmark::DoNotOptimize(korvel::GeminiText::request(request(), "gemini-3.8-flash"));
}
BENCHMARK(BM_GeminiRequestAlone)->Unit(benchmark::kMillisecond);

// Copying the body once, as handing it to the encoding worker does.
void BM_GeminiBodyCopy(benchmark::State& state) {
  const Json body = korvel::GeminiText::request(request(), "gemini-3.8-flash");
  for (auto _ : state) {
    // The copy lives for one pass, so the time includes freeing it as well as making it.
    Json copy = body;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_GeminiBodyCopy)->Unit(benchmark::kMillisecond);

// Each pass starts a new process, so its time includes curl's startup and its reading of the body
// file.
void BM_CurlPostingTheSameBody(benchmark::State& state) {
  Fixture fixture;
  QTemporaryDir dir;
  const QString bodyFile = dir.filePath("body.json");
  const QString rootFile = dir.filePath("root.pem");
  {
    // The inner scope closes both files, which flushes their buffers before curl opens them.
    QFile body(bodyFile);
    body.open(QIODevice::WriteOnly);
    body.write(QByteArray::fromStdString(korvel::GeminiText::request(request(), "gemini-3.8-flash").dump()));
    QFile root(rootFile);
    root.open(QIODevice::WriteOnly);
    root.write(fixture.certificate.authorityPem);
  }
  const QString host = QString::fromUtf8(korvel::kGeminiHost);
  // The same rerouting and trusted root as in the adapter's benchmark; --data-binary sends the
  // file byte for byte.
  const QStringList arguments{"-s", "-o", "/dev/null", "--cacert", rootFile, "--connect-to",
                              host + ":443:127.0.0.1:" + QString::number(fixture.server.port()), "-H",
                              "x-goog-api-key: bench-key", "-H", "Content-Type: application/json", "--data-binary",
                              "@" + bodyFile, "https://" + host + QString::fromStdString(kPath)};
  double stall = 0;
  for (auto _ : state) {
    StallMeter meter;
    QProcess curl;
    QEventLoop loop;
    // Connected before the start, so the end of the process cannot be missed. Waiting in an event
    // loop, not in a blocking wait, keeps this thread turning for the stall meter.
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    curl.start("curl", arguments);
    loop.exec();
    if (curl.exitCode() != 0) state.SkipWithError("curl failed");
    stall = std::max(stall, meter.milliseconds());
  }
  state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_CurlPostingTheSameBody)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
