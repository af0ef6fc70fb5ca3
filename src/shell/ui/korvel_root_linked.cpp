// The root view's linked library area: the library the device's back end opens over a client, and
// the connection header's view of the library opened.

#include "shell/ui/korvel_root_parts.h"

#include "cloud/preference_scope.h"
#include "linked_library/linked_korvel.h"
#include "shell/connection_adapters.h"
#include "shell/linked_header_library.h"

namespace korvel {

MobileKorvelBackend::LinkedMaker root_parts::linkedLibraryMaker() {
  // Captured now: the library keeps this account's preferences after a switch.
  auto preferences = captureKorvelPreferences();
  return [preferences](std::shared_ptr<KorvelApi> device, QString sourceId) -> std::shared_ptr<LinkedLibrary> {
    auto library = std::make_shared<LinkedKorvel>(std::move(device), sourceId.toStdString(),
                                                  LinkedKorvelOptions{.openPreferences = preferences, .diagnostics = nullptr});
    return std::make_shared<LinkedKorvelLibrary>(std::move(library));
  };
}

// One adapter per opened library, so the header's cached project labels survive between frames.
std::function<std::shared_ptr<HeaderLibrary>()> root_parts::headerLibraryOf(HomeConnectionController* connection) {
  return [connection, held = std::make_shared<std::shared_ptr<LinkedHeaderLibrary>>()] {
    auto* linked = dynamic_cast<LinkedKorvelLibrary*>(connection->linked().get());
    if (!linked) return std::shared_ptr<HeaderLibrary>();
    if (!*held || (*held)->library() != linked->library()) *held = std::make_shared<LinkedHeaderLibrary>(linked->library());
    return std::shared_ptr<HeaderLibrary>(*held);
  };
}

}  // namespace korvel
