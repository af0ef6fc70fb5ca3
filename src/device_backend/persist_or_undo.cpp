#include "device_backend/persist_or_undo.h"

#include "device_backend/mobile_korvel.h"

#include <exception>
#include <utility>

namespace korvel {

Task<> persistOrUndo(std::shared_ptr<MobileKorvel> library, std::function<void()> undo) {
  std::exception_ptr failure;
  try {
    Task<> committing = library->persist();
    co_await std::move(committing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    undo();
    std::rethrow_exception(failure);
  }
}

}  // namespace korvel
