/*
 * Maps a transport failure to its text through one switch, on which the qualified form is built.
 */
#include "base/api_exception.h"

namespace korvel {

std::string_view memberName(KorvelTransportFailure failure) {
  switch (failure) {
    case KorvelTransportFailure::cancelled: return "cancelled";
    case KorvelTransportFailure::closedBody: return "closedBody";
    case KorvelTransportFailure::closedClient: return "closedClient";
    case KorvelTransportFailure::closedHeader: return "closedHeader";
    case KorvelTransportFailure::other: return "other";
    case KorvelTransportFailure::reset: return "reset";
    case KorvelTransportFailure::socket: return "socket";
    case KorvelTransportFailure::tls: return "tls";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer, which then
  // reads as "other".
  return "other";
}

std::string toString(KorvelTransportFailure failure) {
  return "KorvelTransportFailure." + std::string(memberName(failure));
}

}  // namespace korvel
