#include "device_backend/product_routes.h"

#include "base/api_exception.h"
#include "base/clock.h"
#include "base/json_values.h"
#include "base/text_units.h"
#include "device_backend/device_state.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/product_records.h"
#include "device_backend/provider_calls.h"

#include <charconv>
#include <cmath>

namespace korvel::device_routes {

namespace {

constexpr const char* kRegion = "US";

// The query's page as a decimal integer, else 1.
std::int64_t pageNumber(const DeviceRouteCall& call) {
  const auto found = call.query.find("page");
  if (found == call.query.end()) return 1;
  const std::string t = trimText(found->second);
  const char* begin = t.data() + (t.starts_with('+') ? 1 : 0);
  std::int64_t page = 0;
  const auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), page);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return 1;
  return page;
}

Task<Json> lookup(std::shared_ptr<MobileKorvel> library, std::string path, KorvelQuery query) {
  query.emplace_back("region", kRegion);
  Task<Json> calling = library->provider(kProductServiceHost, std::move(path), std::nullopt, std::move(query));
  co_return co_await std::move(calling);
}

// Record times of another device count at most an hour ahead of this one's clock.
double boundedRetrieved(const Json& record, double now) {
  const Json& retrieved = field(record, "retrieved");
  const double value = retrieved.is_number() ? retrieved.get<double>() : 0.0;
  return std::isfinite(value) ? std::min(value, now + kRetrievedLeadSeconds) : 0.0;
}

}  // namespace

Task<Json> productLookup(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  if (call.path == "/products/search") {
    KorvelQuery query;
    for (const auto& [key, value] : call.query)
      if (key != "region") query.emplace_back(key, value);
    const std::int64_t page = pageNumber(call);
    Task<Json> answering = lookup(library, "/v1/tiktok/shop/search", std::move(query));
    const Json answer = co_await std::move(answering);
    co_return product_records::catalog(answer, page);
  }
  if (call.path == "/products/store") {
    // The trimmed, checked address is what is sent, as for a detail lookup.
    const std::string url = product_records::tiktokUrl(call.queryValue("url"));
    KorvelQuery query{{"url", url}, {"cursor", call.queryValue("cursor")}, {"sort_by", call.queryValue("sort", "top")}};
    Task<Json> answering = lookup(library, "/v1/tiktok/shop/products", std::move(query));
    const Json answer = co_await std::move(answering);
    co_return product_records::catalog(answer, 1);
  }
  if (call.path == "/products/detail") {
    const std::string url = product_records::tiktokUrl(call.queryValue("url"));
    Task<Json> answering = lookup(library, "/v1/tiktok/product", KorvelQuery{{"url", url}});
    const Json answer = co_await std::move(answering);
    Json record = product_records::productDetail(answer, url);
    record["retrieved"] = appClock().epochSeconds();
    const std::string id = text(record, "id");
    library->mutableSection(device_section::kProducts)[id] = record;
    Task<> committing = library->persist();
    co_await std::move(committing);
    co_return record;
  }
  const std::string handle = product_records::profileHandle(call.queryValue("handle"));
  Task<Json> answering = lookup(library, "/v1/tiktok/profile", KorvelQuery{{"handle", handle}});
  const Json answer = co_await std::move(answering);
  co_return product_records::normalizeTikTokProfile(answer, handle);
}

Json networkProduct(const MobileKorvel& library, const DeviceRouteCall& call) {
  const Json& stored = field(library.section(device_section::kProducts), call.id(3));
  if (!stored.is_object()) throw ApiException(product_text::kSharedNotFound);
  return Json{{"product", product_records::portableKorvelProduct(stored)}};
}

Task<Json> networkProductExchange(std::shared_ptr<MobileKorvel> library, DeviceRouteCall call) {
  Json incoming = product_records::portableKorvelProduct(field(call.body, "product"));
  const double now = appClock().epochSeconds();
  if (const Json& retrieved = field(incoming, "retrieved"); retrieved.is_number() && retrieved.get<double>() > now + kRetrievedLeadSeconds)
    incoming["retrieved"] = now + kRetrievedLeadSeconds;
  const std::string id = text(incoming, "id");
  const Json& stored = field(library->section(device_section::kProducts), id);
  if (stored.is_object() && boundedRetrieved(stored, now) > boundedRetrieved(incoming, now))
    co_return Json{{"id", id}, {"product", MobileKorvel::copy(stored)}, {"unchanged", true}};
  const bool unchanged = korvelValuesEqual(stored, incoming);
  if (!unchanged) {
    library->mutableSection(device_section::kProducts)[id] = incoming;
    Task<> committing = library->persist();
    co_await std::move(committing);
  }
  co_return Json{{"id", id}, {"product", std::move(incoming)}, {"unchanged", unchanged}};
}

}  // namespace korvel::device_routes
