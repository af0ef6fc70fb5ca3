#pragma once
// Export images: one PNG per chosen slide with its callouts drawn in, named by the slide's
// position, and the ZIP archive that carries several of them.

#include "base/json.h"
#include "base/task.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class OverlayRenderPreparation;

inline constexpr const char* kExportPackageWorker = "Package exported images";

struct ExportImage {
  std::string fileName;
  QByteArray bytes;
};

// Reads the bytes of an asset path.
using ExportAssetReader = std::function<Task<QByteArray>(std::string path)>;
// A slide's prepared export PNG, or nothing.
using PreparedExportReader = std::function<Task<std::optional<QByteArray>>(Json slide)>;

// True when the slide's `asset` is a non-empty text and its `status` is neither "queued" nor "running".
bool canExportSlide(const Json& slide);

// "DEMO-" for a demo project, the 1-based position with at least two digits, ".png".
std::string exportFileName(std::size_t position, bool demo);

// The slides of one export in the project's order: those named by `ids`, or without ids every
// exportable one (a photo, not queued or running). Fails with ApiException "Choose valid images
// from this project." or "Choose at least one finished image to export.".
std::vector<Json> exportSlides(const Json& slides, const std::optional<std::vector<std::string>>& ids);

// The slide's export PNG: drawn from its current draft, else from stale saved callouts, else its
// display image (the clean photo without overlays); border-repaired last. Null `preparation`
// means the process's preparer.
Task<QByteArray> renderExportSlide(Json slide, ExportAssetReader read, bool includeOverlays = true,
                                   OverlayRenderPreparation* preparation = nullptr);

// One image per chosen slide, in order, produced only when asked for. A failure ends the
// sequence with that error.
class ExportImageStream {
 public:
  ExportImageStream(Json slides, std::optional<std::vector<std::string>> ids, bool demo, bool includeOverlays,
                    ExportAssetReader read, PreparedExportReader prepared = nullptr,
                    OverlayRenderPreparation* preparation = nullptr);

  // The next image, or nullopt after the last one (or after a failure).
  Task<std::optional<ExportImage>> next();
  // Lets up to `count` images be produced at once (their renders run on worker threads); they
  // still come out one at a time in order, and a failure still ends the sequence at its image.
  void readAhead(std::size_t count);
  // Ends the sequence early; completes once nothing started ahead runs any more.
  Task<> close();

 private:
  struct State;
  static Task<std::optional<ExportImage>> produce(std::shared_ptr<State> state);
  static Task<ExportImage> produceAt(std::shared_ptr<State> state, std::size_t position);
  static Task<> drain(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

ExportImageStream exportImageStream(Json slides, std::optional<std::vector<std::string>> ids, bool demo,
                                    bool includeOverlays, ExportAssetReader read,
                                    PreparedExportReader prepared = nullptr);

// A ZIP archive with one entry per image in list order (name, bytes, mode 644, now), built in a
// short-lived worker.
Task<QByteArray> encodeExportImages(std::vector<ExportImage> images);

}  // namespace korvel
