// Benchmarks run inside a Qt application with the application's allocator settings, as the
// code they measure does.
#include "base/process_setup.h"

#include "bench_clocks.h"
#include "bench_peer_host.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  korvel::prepareProcess();
  // A run may pick a platform of its own (the OpenGL wall frame needs one with OpenGL).
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  korvel::bench::TurnMeteredApplication app(argc, argv);
  // Started again as the other device of a device-to-device benchmark.
  if (const QByteArray host = qgetenv(korvel::bench::kPeerHostVariable); !host.isEmpty())
    return korvel::bench::runPeerHost(host.toStdString());
  ::benchmark::Initialize(&argc, argv);
  if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
