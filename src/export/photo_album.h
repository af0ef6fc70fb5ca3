#pragma once
// The client of the photo library's channel. The desktop executable serves no handler for it, so here
// every save ends with the "Install the updated mobile app" sentence; the chooser never offers it.

#include "base/task.h"
#include "export/export_choice.h"

#include <QString>

#include <vector>

namespace korvel {

class ChannelMessenger;

inline constexpr const char* kPhotoAlbumChannel = "korvel/photo_album";
inline constexpr const char* kPhotoAlbumSaveMethod = "saveImages";

class PhotoAlbum {
 public:
  explicit PhotoAlbum(ChannelMessenger* messenger) : messenger_(messenger) {}

  // Saves the image files into the library. Fails with ApiException carrying the sentence to show;
  // an answer whose lists are not lists of texts fails with FormatException.
  Task<AlbumSaveResult> save(std::vector<QString> paths) const;

 private:
  ChannelMessenger* messenger_;
};

}  // namespace korvel
