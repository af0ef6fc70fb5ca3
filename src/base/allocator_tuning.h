#pragma once
// Process-wide allocator settings for a UI thread that works in short slices.

namespace korvel {

// Called once at start, before the work begins.
void keepAllocatorPausesShort();

// Gives the pages of freed blocks back to the system. A few milliseconds on a large heap: called
// where the user pauses, after a screen's pictures went (back on the home), not mid-animation.
void returnFreedMemory();

}  // namespace korvel
