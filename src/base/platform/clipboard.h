#pragma once
// The platform's clipboard as the post text screens use it: write one text, which may fail.

#include <QString>

namespace korvel {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // False when the platform did not take the text.
  virtual bool writeText(const QString& text) = 0;
};

// The running QGuiApplication's clipboard; without one every write fails.
class SystemClipboard final : public Clipboard {
 public:
  bool writeText(const QString& text) override;
};

// The process's clipboard: the system one unless a test installed another.
Clipboard& appClipboard();
// Installs `clipboard`; nullptr restores the system one.
void setAppClipboard(Clipboard* clipboard);

}  // namespace korvel
