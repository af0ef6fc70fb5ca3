#pragma once
// Inert stand-ins for the home's neighbours that have not landed yet: each does nothing and
// completes at once, so the App builds, loads and disposes a real home over them. A real type
// takes a stand-in's place through HomeNeighbours, one at a time.

#include "shell/home_seams.h"

namespace korvel {

// Every neighbour inert; `toast` and `log` stay unset for the caller to give.
HomeNeighbours inertHomeNeighbours();

}  // namespace korvel
