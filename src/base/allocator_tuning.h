#pragma once
// Process-wide allocator settings for a UI thread that works in short slices.

namespace korvel {

// Called once at start, before the work begins.
void keepAllocatorPausesShort();

}  // namespace korvel
