#pragma once
// Qt's raster engine cuts every fill taller than about a hundred lines into 64-line pieces, hands
// each to a thread of the global pool and waits for them all. Under the software renderer a
// window's frames are such fills (a page's ground, its cards and photos at a fade's opacity), and
// waking a pool thread for each piece cost more than drawing it: up to two thirds of a fade
// frame's UI time went to the hand-overs. A window that draws in software keeps the pool to a few
// threads, so that a fill wakes as many and its other pieces queue behind them.

class QQuickWindow;

namespace korvel {

inline constexpr int kSoftwareFillThreads = 3;

// Narrows the global pool if `window` draws in software (a narrower pool stays as it is); a
// window drawn by the graphics card leaves it.
void narrowRasterFillsFor(const QQuickWindow* window);

}  // namespace korvel
