/*
 * Maps a destination to its stored name, with "folder" also standing for a value outside the
 * enumerators.
 */
#include "export/export_choice.h"

namespace korvel {

std::string destinationName(ExportDestination destination) {
  switch (destination) {
    case ExportDestination::photos:
      return "photos";
    case ExportDestination::share:
      return "share";
    case ExportDestination::folder:
      break;
  }
  return "folder";
}

}  // namespace korvel
