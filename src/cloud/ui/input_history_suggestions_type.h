#pragma once
// The chips' state object, as QML makes it.

#include "cloud/input_history.h"

#include <QtQml/qqmlregistration.h>

namespace korvel {

class InputHistorySuggestionsState : public InputHistorySuggestions {
  Q_OBJECT
  QML_ELEMENT

 public:
  using InputHistorySuggestions::InputHistorySuggestions;
};

}  // namespace korvel
