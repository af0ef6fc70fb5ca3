/*
 * Checks that korvelPath keeps any id inside its one path segment: reserved characters and UTF-8
 * bytes are percent-encoded, while dots are escaped only when the id is "." or "..", so
 * "p-1_a.b~c" passes unchanged.
 */
#include "api/korvel_path.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(KorvelPath, IdsNeverChangeWhereTheRequestGoes) {
  struct Case {
    const char* id;
    const char* path;
  } cases[] = {
      {"p-1_a.b~c", "/projects/p-1_a.b~c/slides"},
      {"../config", "/projects/..%2Fconfig/slides"},
      {"..", "/projects/%2E%2E/slides"},
      {".", "/projects/%2E/slides"},
      {"a?b=1#c", "/projects/a%3Fb%3D1%23c/slides"},
      {"@evil.example", "/projects/%40evil.example/slides"},
      {"50%", "/projects/50%25/slides"},
      {"a b\\c", "/projects/a%20b%5Cc/slides"},
      {"caf\xc3\xa9", "/projects/caf%C3%A9/slides"},
  };
  for (const auto& c : cases) EXPECT_EQ(korvelPath({"projects", c.id, "slides"}), c.path) << c.id;
}

}  // namespace
}  // namespace korvel
