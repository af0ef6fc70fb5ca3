/*
 * Checks the two ways a request path is made: korvelPath encodes separate segments, while
 * korvelRequestTarget checks a path that is already put together.
 */
#include "base/korvel_path.h"

#include <gtest/gtest.h>

#include <optional>

namespace korvel {
namespace {

// Dots stay as they are inside a longer id, but an id of just . or .. is encoded, since as a path
// segment it would be resolved away and change the route. The encoded slash keeps ../config within
// one segment.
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

// An existing %2E%2E or %2F passes without its % being encoded again, so a path from korvelPath
// can be given here. Literal dot segments, a fragment or a missing leading slash give nullopt.
TEST(KorvelPath, RequestTargetsAreCheckedNotRewritten) {
  struct Case {
    const char* path;
    std::optional<std::string> target;
  } cases[] = {
      {"/projects/%2E%2E/slides", "/projects/%2E%2E/slides"},
      {"/projects/a%2Fb", "/projects/a%2Fb"},
      {"/assets/a.png?v=1&w=/x", "/assets/a.png?v=1&w=/x"},
      {"/assets/a.png?next=../b", "/assets/a.png?next=../b"},  // a query has no segments
      {"/a b\\c\x01\xc3\xa9", "/a%20b%5Cc%01%C3%A9"},
      {"/p1..x/.hidden/..x", "/p1..x/.hidden/..x"},
      {"/", "/"},
      {"//double", "//double"},
      {"/projects/../config", std::nullopt},
      {"/projects/.", std::nullopt},
      {"/./x", std::nullopt},
      {"/x/..?q", std::nullopt},
      {"/x#frag", std::nullopt},
      {"/x?q#frag", std::nullopt},
      {"x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(korvelRequestTarget(c.path), c.target) << c.path;
}

}  // namespace
}  // namespace korvel
