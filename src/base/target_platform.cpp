/*
 * Keeps one value for the whole process, macOS until setTargetPlatform replaces it.
 */
#include "base/target_platform.h"

namespace korvel {

namespace {
TargetPlatform current = TargetPlatform::macOS;
}

TargetPlatform targetPlatform() { return current; }
void setTargetPlatform(TargetPlatform platform) { current = platform; }

}  // namespace korvel
