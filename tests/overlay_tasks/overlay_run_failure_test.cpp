/*
 * Checks how sortOverlayRunFailure turns a caught exception into a run status, a detail text and
 * two flags. Each row throws a real exception, the loop catches it as std::exception, and the
 * sorter is handed just that object and the cloud flag. Rows with mixed signals pin which signal
 * wins.
 */
#include "overlay_tasks/overlay_run_failure.h"

#include "base/api_exception.h"
#include "base/format_exception.h"
#include "base/overlay_task_errors.h"
#include "overlay_tasks/overlay_request_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace korvel {
namespace {

namespace t = overlay_run_texts;

// Possible billing outranks a lost service, so "unavailable" together with "may have been billed"
// is uncertain, not waiting. The OverlayTaskNotSubmitted type in turn outranks billing words, and
// "Connection lost" outranks "different photos".
TEST(OverlayRunFailure, FailuresAreSortedByTheirWordsUncertaintyFirst) {
  struct Case {
    const char* name;
    // Thrown inside the try below so that the concrete type reaches the catch; a std::exception
    // stored by value would be sliced.
    std::function<void()> raise;
    bool cloud;
    std::string status;
    std::string detail;
    bool restartCounts;
    bool notSubmitted;
  } cases[] = {
      {"timed out on the cloud", [] { throw KorvelTimeoutException("The connection timed out before the reply."); }, true,
       "waiting_connection", t::kCloudConnectionDetail, false, false},
      {"cannot reach a NAS", [] { throw ApiException("Cannot reach the backend on your NAS."); }, false,
       "waiting_connection", t::kConnectionDetail, false, false},
      {"paused recovery names the original korvel",
       [] { throw ApiException(overlay_request_texts::kStillWorking); }, false, "waiting_connection",
       t::kConnectionDetail, false, false},
      {"unavailable but may have been billed",
       [] { throw ApiException("The AI service is unavailable; the request may have been billed."); }, false,
       "uncertain", t::kOtherDetail, false, false},
      {"unconfirmed", [] { throw ApiException(overlay_request_texts::kUnconfirmed); }, true, "uncertain",
       t::kOtherDetail, false, false},
      {"not submitted, even with billing words",
       [] { throw OverlayTaskNotSubmitted("Not sent; nothing may have been billed."); }, false,
       "waiting_connection", t::kNotSubmittedDetail, false, true},
      {"different photos restart the counts", [] { throw ApiException(overlay_request_texts::kDifferentSelection); }, false,
       "failed", t::kOtherDetail, true, false},
      {"different photos over a lost connection keep them",
       [] { throw ApiException("Connection lost while checking different photos."); }, false, "waiting_connection",
       t::kConnectionDetail, false, false},
      {"no cloud plan", [] { throw MissingCloudTextPlan(); }, true, "failed", t::kMissingPlanDetail, false, false},
      {"a format error", [] { throw FormatException("Invalid AI layout response."); }, false, "failed",
       t::kOtherDetail, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // FAIL returns from the whole test, so the rows after one that throws nothing go unchecked.
      FAIL() << "nothing raised";
    } catch (const std::exception& failure) {
      const OverlayRunFailure sorted = sortOverlayRunFailure(failure, c.cloud);
      EXPECT_EQ(sorted.status, c.status);
      EXPECT_EQ(sorted.detail, c.detail);
      EXPECT_EQ(sorted.restartCounts, c.restartCounts);
      EXPECT_EQ(sorted.notSubmitted, c.notSubmitted);
      // The exception's own text must come through unchanged beside the sorted detail.
      EXPECT_EQ(sorted.error, std::string(failure.what()));
    }
  }
}

}  // namespace
}  // namespace korvel
