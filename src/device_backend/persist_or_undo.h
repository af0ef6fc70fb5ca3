#pragma once

#include "base/task.h"

#include <functional>
#include <memory>

namespace korvel {

class MobileKorvel;

// Commits the library. When the commit fails, `undo` puts back what the caller changed in memory,
// so the library never shows what is not on disk, and the failure goes on to the caller.
Task<> persistOrUndo(std::shared_ptr<MobileKorvel> library, std::function<void()> undo);

}  // namespace korvel
