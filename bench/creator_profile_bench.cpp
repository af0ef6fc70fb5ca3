// The dashboard summarises the creator profile on every refresh, and every exchange merges it.
#include "base/canonical_json.h"
#include "library/creator_profile.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace korvel {
namespace {

std::string avatarText() {
  QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(262144, 'x');
  return bytes.toBase64().toStdString();
}

// 500 pins of 500 characters and a 262,144-byte avatar: the largest profile the format keeps.
Json largestProfile(std::int64_t revision) {
  Json pins = Json::array();
  for (int i = 0; i < 500; ++i) {
    std::string origin = "origin-" + std::to_string(i) + "-";
    origin.resize(500, 'p');
    pins.push_back(origin);
  }
  return Json{{"version", 1},
              {"groups",
               {{"name", {{"revision", revision}, {"writer", "dev-1"}, {"values", {{"name", "Mia"}}}}},
                {"identity",
                 {{"revision", revision},
                  {"writer", "dev-1"},
                  {"values", {{"tiktok_handle", "mia"}, {"tiktok_avatar_base64", avatarText()}}}}},
                {"pins", {{"revision", revision}, {"writer", "dev-1"}, {"values", {{"pinned_project_origins", pins}}}}}}}};
}

void BM_CreatorProfileSummary(benchmark::State& state) {
  const Json profile = largestProfile(5);
  for (auto _ : state) benchmark::DoNotOptimize(creatorProfileSummary(profile));
}
BENCHMARK(BM_CreatorProfileSummary)->Unit(benchmark::kMillisecond);

void BM_CreatorProfileMerge(benchmark::State& state) {
  const Json local = largestProfile(5);
  const Json remote = largestProfile(6);
  for (auto _ : state) benchmark::DoNotOptimize(mergeCreatorProfiles(local, remote));
}
BENCHMARK(BM_CreatorProfileMerge)->Unit(benchmark::kMillisecond);

// The floor: decoding the avatar once and hashing the canonical text once.
void BM_CreatorProfileFloor(benchmark::State& state) {
  const Json profile = largestProfile(5);
  const QByteArray avatar = QByteArray::fromStdString(avatarText());
  const std::string canonical = orderedJsonText(profile);
  for (auto _ : state) {
    benchmark::DoNotOptimize(QByteArray::fromBase64(avatar));
    benchmark::DoNotOptimize(sha256Hex(canonical));
  }
}
BENCHMARK(BM_CreatorProfileFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel
