#pragma once
// The memory of this process as a bench reports it beside its time. Linux only.
//
// Resident figures come from /proc/self/status (VmRSS, VmHWM); the peak can be reset to the
// current figure, so one bench's peak is not an earlier one's. Heap figures are what the
// allocator hands out now, over every thread's arena, so they count C libraries and Lua
// too. None of these is cheap: call them outside the timed part.
#include <cstddef>

namespace Vorn::Bench {

constexpr double kMiB = 1024.0 * 1024.0;

// Resident bytes now, and the highest resident bytes since the last ResetPeakRss (or the start).
std::size_t RssBytes();
std::size_t PeakRssBytes();
// Makes the peak the current resident figure; false when the kernel refuses.
bool ResetPeakRss();

// Bytes in use on the heap now (small blocks and mapped ones).
std::size_t HeapBytes();

// Gives freed heap memory back to the system, so a resident figure that follows is what is
// still in use rather than what the allocator keeps for later.
void ReturnFreedMemory();

// Resident and heap figures around one measured stretch: construct before it (after the
// set-up), read after it. peakOverStartMiB is what the stretch added at its highest.
class MemoryWindow {
 public:
  MemoryWindow();
  double peakOverStartMiB() const;
  // What the stretch left behind once freed memory went back to the system.
  double retainedRssMiB() const;
  // Heap bytes now less heap bytes at the start (negative when the stretch freed some).
  double retainedHeapBytes() const;
  double peakRssMiB() const { return static_cast<double>(PeakRssBytes()) / kMiB; }

 private:
  std::size_t startRss_;
  std::size_t startHeap_;
};

}  // namespace Vorn::Bench
