/*
 * Lets a test drive device jobs without their real work. The awaited steps, except receivedImage,
 * first pass through begin(), which logs a name, runs a hook, waits on a hold and throws a
 * scripted failure, in that order. Only then does a step touch the library or answer with its
 * canned result. An image reply is reshaped by generateImage, decoded by receivedImage and stored
 * by normalizeReceivedAsset. Hooks, holds and failures are found by the exact logged name, so they
 * must be set before the step looks them up.
 */
#pragma once
// Job steps on a script for the tests of the queue and the AI routes: every call is logged by
// name, may be held open until the test completes its completer, and may fail once. The image
// step is a stand-in that sends through the real provider layer with the job's receipt.

#include "base/api_exception.h"
#include "base/completer.h"
#include "base/json_values.h"
#include "device_backend/job_steps.h"
#include "device_backend/mobile_korvel.h"
#include "device_backend/provider_calls.h"
#include "runtime/json_codecs.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

inline const std::string kGeminiImagePath = "/v1beta/models/gemini-nano-banana-3:generateContent";

// Encodes a real 6 by 4 picture in memory, so code that decodes the bytes gets a valid PNG and not
// just filler.
inline QByteArray smallPng() {
  QImage image(6, 4, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A provider image reply in the provider's own form, as a receipt holds it.
inline std::string geminiImageReply() {
  // Json::array states outright that candidates and parts are lists, since a bare brace list made
  // up of string-led pairs turns into an object.
  const Json reply{
      {"candidates", Json::array({Json{{"content", {{"parts", Json::array({Json{{"inlineData",
                                                                                   {{"mimeType", "image/png"},
                                                                                    {"data", smallPng().toBase64().toStdString()}}}}})}}}}})},
      {"usageMetadata", {{"totalTokenCount", 1290}}}};
  return reply.dump();
}

class ScriptedSteps : public DeviceJobSteps {
 public:
  // Names in call order, repeats included. Calls of maybeAutoCaption land here too, though they
  // bypass begin().
  std::vector<std::string> calls;
  // An entry stays after its call has passed, so a later call of the same name finds it again.
  std::map<std::string, Completer<void>> holds;
  // An entry is used up by the first call that reaches it, so a retry under the same name
  // succeeds.
  std::map<std::string, std::exception_ptr> failures;
  std::map<std::string, std::function<void()>> during;  // runs when the call starts
  Json captionResult = Json{{"title", "New title"}, {"description", "New description"}};
  Json qualityResult = Json{{"score", 9}};
  bool autoCaption = false;

  // Matches whole names: "inspect:p1" does not count a call logged as "inspect:p2".
  int count(const std::string& name) const { return int(std::count(calls.begin(), calls.end(), name)); }

  Task<> inspectReferences(std::shared_ptr<MobileKorvel>, std::string projectId) override {
    Task<> starting = begin("inspect:" + projectId);
    co_await std::move(starting);
  }
  Task<> planScenarios(std::shared_ptr<MobileKorvel>, std::string projectId, bool allowExisting) override {
    // Recorded before begin(), so a test can read it while the step is still held.
    plannedWithExisting = allowExisting;
    Task<> starting = begin("plan:" + projectId);
    co_await std::move(starting);
  }
  Task<Json> scenarioSpec(std::shared_ptr<MobileKorvel>) override {
    Task<> starting = begin("spec");
    co_await std::move(starting);
    co_return Json{{"rules", 1}};
  }
  // The planning inputs of the fixtures: the product facts.
  std::string scenarioFingerprint(const Json& project, const Json&) override {
    // Projects with equal facts get equal fingerprints whatever else differs, so a test makes a
    // plan's inputs change by editing that one text.
    return "facts:" + text(project, "product_facts");
  }
  Task<Json> additionalPhotos(std::shared_ptr<MobileKorvel> library, std::string projectId, Json body) override {
    lastBody = body;
    Task<> starting = begin("additional:" + projectId);
    co_await std::move(starting);
    // The project is read after begin(), so changes made to it during a hold show in the answer.
    co_return MobileKorvel::copy(library->project(projectId));
  }
  Task<Json> regenerateCopy(std::shared_ptr<MobileKorvel>, std::string projectId, std::string requestId) override {
    Task<> starting = begin("regenerate:" + projectId);
    co_await std::move(starting);
    co_return Json{{"id", requestId}, {"source_project_id", projectId}};
  }
  // Using the slide id as the prompt makes image calls easy to tell apart: slide "s1" gives prompt
  // "s1", which generateImage logs as "image:s1".
  std::string phonePrompt(const Json&, const Json& slide, const Json&) override { return text(slide, "id"); }

  Task<Json> generateImage(std::shared_ptr<MobileKorvel> library, Json request, std::string provider,
                           std::string receipt, std::vector<std::string> references) override {
    lastReferences = references;
    lastProvider = provider;
    const std::string prompt = text(request, "prompt");
    // A request without a prompt is logged as "image:replay", the name to use for holding or
    // failing it.
    Task<> starting = begin("image:" + (prompt.empty() ? std::string("replay") : prompt));
    co_await std::move(starting);
    const Json body{{"contents", Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", prompt}}})}}})}};
    // Nothing is sent until the hold has ended, and a scripted failure ends the step before this
    // point. The provider argument is only recorded; the request goes to the Gemini host either
    // way.
    Task<Json> sending = library->provider(kGeminiHost, kGeminiImagePath, body, std::nullopt, receipt);
    const Json reply = co_await std::move(sending);
    Json data = Json::array();
    // Flattens the images of all candidates into one list and skips parts without inline data,
    // such as text. The reply from geminiImageReply() gives one entry, with its token count of
    // 1290 under "usage".
    for (const Json& candidate : arr(field(reply, "candidates")))
      for (const Json& part : arr(field(field(candidate, "content"), "parts")))
        if (field(part, "inlineData").is_object()) data.push_back(Json{{"b64_json", text(part["inlineData"], "data")}});
    co_return Json{{"data", std::move(data)}, {"usage", cloneKorvelValue(field(reply, "usageMetadata"))}};
  }

  Task<QByteArray> receivedImage(Json reply) override {
    const Json& data = arr(field(reply, "data"));
    // Exactly one image is accepted: an empty list and a list of two are both refused before
    // decoding starts.
    if (data.size() != 1) throw UnusableImageResponse(false);
    Task<QByteArray> decoding = decodeKorvelImage(text(data[0], "b64_json"));
    co_return co_await std::move(decoding);
  }

  Task<> normalizeReceivedAsset(std::shared_ptr<MobileKorvel> library, std::string path, QByteArray bytes) override {
    Task<> starting = begin("normalize:" + path);
    co_await std::move(starting);
    // Storing comes after begin(), so a held or failing call has not yet written the asset.
    Task<> storing = library->storeAsset(path, bytes);
    co_await std::move(storing);
  }

  Task<Json> generateCaption(std::shared_ptr<MobileKorvel>, Json project, Json options,
                             std::optional<std::string> receipt) override {
    lastCaptionOptions = options;
    // Shared with generateQuality: the field holds the receipt of whichever text step ran last.
    lastTextReceipt = receipt;
    Task<> starting = begin("caption:" + text(project, "id"));
    co_await std::move(starting);
    co_return captionResult;
  }

  Task<Json> generateQuality(std::shared_ptr<MobileKorvel>, Json project, std::optional<std::string> receipt) override {
    lastTextReceipt = receipt;
    Task<> starting = begin("quality:" + text(project, "id"));
    co_await std::move(starting);
    co_return qualityResult;
  }

  void maybeAutoCaption(MobileKorvel& library, const std::string& projectId) override {
    // Logged before the switch is checked, so a test can see that the step was reached even with
    // autoCaption off. Holds, hooks and failures do not apply here.
    calls.push_back("auto-caption:" + projectId);
    if (!autoCaption) return;
    const std::string id = "auto-caption-" + projectId;
    Json& jobs = library.mutableSection("jobs");
    // The id is derived from the project alone, so a second call finds the first job, whatever its
    // status, and queues no duplicate.
    if (jobs.contains(id)) return;
    jobs[id] = Json{{"id", id},           {"project_id", projectId}, {"mode", "caption"},
                    {"ai_provider", "gemini"}, {"status", "queued"},    {"project", cloneKorvelValue(library.project(projectId))},
                    {"options", {{"automatic", true}}}};
  }

  std::vector<std::string> lastReferences;
  std::string lastProvider;
  Json lastCaptionOptions;
  std::optional<std::string> lastTextReceipt;
  Json lastBody;
  bool plannedWithExisting = false;

 private:
  // The name is taken by value because the coroutine still needs it after being suspended, when
  // the caller's string may be gone.
  Task<> begin(std::string name) {
    calls.push_back(name);
    // The hook runs before the two lookups below, so it can add a hold or a failure for the very
    // call that triggered it.
    if (auto hook = during.find(name); hook != during.end()) hook->second();
    if (auto held = holds.find(name); held != holds.end()) {
      // Waits on a copy, so the test may change the map while the call is suspended.
      const Completer<void> hold = held->second;
      Task<> waiting = hold.wait();
      co_await std::move(waiting);
    }
    // Looked up after the wait, so a failure can be added while the call is held and still takes
    // effect on release.
    if (auto failing = failures.find(name); failing != failures.end()) {
      // Copied out first, because erasing the entry destroys the stored pointer, and the erase
      // must come before the throw to make the failure happen once.
      const std::exception_ptr error = failing->second;
      failures.erase(failing);
      std::rethrow_exception(error);
    }
  }
};

}  // namespace korvel::testing
