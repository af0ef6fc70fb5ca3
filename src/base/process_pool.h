#pragma once
// Thread pools that live as long as the process.

class QThreadPool;

namespace korvel {

// A new pool of at most `threads` threads, never deleted: work may still be queued at exit.
// Idle threads end after a few seconds.
QThreadPool* newProcessPool(int threads);

}  // namespace korvel
