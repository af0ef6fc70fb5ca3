/*
 * Routes the client's API calls and asset reads to the single in-memory showcase through two
 * hooks, which look the instance up on each call and capture nothing.
 */
#include "demo/korvel_showcase_backend.h"

#include "api/korvel_api.h"

namespace korvel {

void installShowcaseBackend(KorvelApi& api) {
  api.requestHook = [](std::string method, std::string path, std::optional<KorvelQuery> query, Json body) {
    return KorvelShowcaseBackend::instance().request(std::move(method), std::move(path), std::move(body),
                                                     std::move(query));
  };
  api.assetHook = [](std::string path) { return KorvelShowcaseBackend::instance().assetBytes(std::move(path)); };
}

}  // namespace korvel
