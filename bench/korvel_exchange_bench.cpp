// The cost of the Korvel exchange against a loopback server on its own thread: small JSON
// replies per second, and streaming a 20 MB sync photo, beside the curl tool doing the same.
// BM_RequestPathBesideCurl runs the two side by side: each iteration sends 1,000 small requests
// through the exchange, then lets the curl tool send 1,000 over one connection of its own, and
// counts how many times longer the curl tool took, by wall time (what a user waits) and by CPU
// time (the exchange's thread beside the curl process); the counters give the lowest, the median
// and the highest of those ratios over the iterations.
#include "api/korvel_api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kLargeBody = 20'000'000;

// A keep-alive HTTP/1.1 server: "/config" answers a small JSON map, anything else 20 MB.
class LoopbackServer : public QTcpServer {
 public:
  LoopbackServer() : large_(kLargeBody, 'x') { listen(QHostAddress::LocalHost, 0); }

 protected:
  void incomingConnection(qintptr descriptor) override {
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      qsizetype end;
      while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
        const bool small = buffer->startsWith("GET /config");
        buffer->remove(0, end + 4);
        const QByteArray& body = small ? small_ : large_;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n");
        socket->write(body);
      }
    });
  }

 private:
  QByteArray small_ = R"({"ok":true,"version":"1","features":["sync","overlays"]})";
  QByteArray large_;
};

class ServerThread {
 public:
  ServerThread() {
    anchor_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &anchor_,
        [this] {
          server_ = new LoopbackServer;
          port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(&anchor_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_.load()); }

 private:
  QThread thread_;
  QObject anchor_;  // lives in the server thread, so that queued calls run there
  LoopbackServer* server_ = nullptr;
  std::atomic<int> port_{0};
};

template <typename T>
korvel::Task<> drive(korvel::Task<T> task, bool* done, QEventLoop* loop) {
  co_await std::move(task);
  *done = true;
  loop->quit();
}

template <typename T>
void wait(korvel::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  drive(std::move(task), &done, &loop);
  if (!done) loop.exec();
}

ServerThread& server() {
  static ServerThread instance;
  return instance;
}

void BM_ExchangeSmallJson(benchmark::State& state) {
  auto api = korvel::KorvelApi::create({.base = server().base(), .token = "t", .fingerprint = {}, .diagnostics = {}});
  for (auto _ : state) wait(api->get("/config"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExchangeSmallJson)->Unit(benchmark::kMicrosecond);

void BM_ExchangeStream20MB(benchmark::State& state) {
  auto api = korvel::KorvelApi::create({.base = server().base(), .token = "t", .fingerprint = {}, .diagnostics = {}});
  for (auto _ : state) wait(api->networkBytes("/network/assets/photo"));
  state.SetBytesProcessed(state.iterations() * kLargeBody);
}
BENCHMARK(BM_ExchangeStream20MB)->Unit(benchmark::kMillisecond);

// The curl tool: `requests` small replies over one keep-alive connection, in one process.
void BM_CurlToolSmallJson(benchmark::State& state) {
  const int requests = int(state.range(0));
  const QString url = QString::fromStdString(server().base()) + QStringLiteral("/config?n=[1-%1]").arg(requests);
  for (auto _ : state) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
    curl.waitForFinished(-1);
  }
  state.SetItemsProcessed(state.iterations() * requests);
}
BENCHMARK(BM_CurlToolSmallJson)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlToolStream20MB(benchmark::State& state) {
  const QString url = QString::fromStdString(server().base()) + QStringLiteral("/network/assets/photo");
  for (auto _ : state) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
    curl.waitForFinished(-1);
  }
  state.SetBytesProcessed(state.iterations() * kLargeBody);
}
BENCHMARK(BM_CurlToolStream20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

korvel::Task<> smallRequests(std::shared_ptr<korvel::KorvelApi> api, int count) {
  for (int i = 0; i < count; ++i) {
    auto getting = api->get("/config");
    co_await std::move(getting);
  }
}

void BM_RequestPathBesideCurl(benchmark::State& state) {
  constexpr int kRequests = 1000;
  auto api = korvel::KorvelApi::create({.base = server().base(), .token = "t", .fingerprint = {}, .diagnostics = {}});
  wait(api->get("/config"));  // the connection is open before timing
  const QString url = QString::fromStdString(server().base()) + QStringLiteral("/config?n=[1-%1]").arg(kRequests);
  std::vector<double> wallRatios, cpuRatios;
  double oursWall = 0, oursCpu = 0, curlWall = 0, curlCpu = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = threadCpuSeconds();
    wait(smallRequests(api, kRequests));
    const double wall = double(clock.nsecsElapsed()) * 1e-9;
    const double cpu = threadCpuSeconds() - cpuBefore;

    const double childBefore = childrenCpuSeconds();
    clock.restart();
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
    curl.waitForFinished(-1);
    const double theirWall = double(clock.nsecsElapsed()) * 1e-9;
    const double theirCpu = childrenCpuSeconds() - childBefore;
    if (curl.exitCode() != 0) {
      state.SkipWithError("the curl tool failed");
      return;
    }
    wallRatios.push_back(theirWall / wall);
    cpuRatios.push_back(theirCpu / cpu);
    oursWall += wall;
    oursCpu += cpu;
    curlWall += theirWall;
    curlCpu += theirCpu;
  }
  const auto at = [](std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
  };
  const double n = double(wallRatios.size()) * kRequests;
  state.counters["wall_ratio_min"] = at(wallRatios, 0);
  state.counters["wall_ratio_median"] = at(wallRatios, 0.5);
  state.counters["wall_ratio_max"] = at(wallRatios, 1);
  state.counters["cpu_ratio_min"] = at(cpuRatios, 0);
  state.counters["cpu_ratio_median"] = at(cpuRatios, 0.5);
  state.counters["cpu_ratio_max"] = at(cpuRatios, 1);
  state.counters["ours_wall_us"] = oursWall / n * 1e6;
  state.counters["ours_cpu_us"] = oursCpu / n * 1e6;
  state.counters["curl_wall_us"] = curlWall / n * 1e6;
  state.counters["curl_cpu_us"] = curlCpu / n * 1e6;
}
BENCHMARK(BM_RequestPathBesideCurl)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
