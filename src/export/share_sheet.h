#pragma once
// The system share sheet: offers files to other applications and reports how it ended. The export
// run calls it for choices that name the share destination; tests answer with an in-memory sheet.

#include "base/task.h"

#include <QString>

#include <vector>

namespace korvel {

enum class ShareOutcome { success, dismissed, unavailable };

struct SharedFile {
  QString path;
  QString mimeType = QStringLiteral("image/png");
};

class ShareSheet {
 public:
  virtual ~ShareSheet() = default;
  virtual Task<ShareOutcome> share(QString title, std::vector<SharedFile> files) = 0;
};

inline constexpr const char* kShareSheetTitle = "Korvel images";

}  // namespace korvel
