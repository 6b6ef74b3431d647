/*
 * Takes resident figures from the kernel's /proc files and heap figures from glibc's mallinfo2. A
 * MemoryWindow stores both when constructed, and later reads subtract those starts. The peak mark
 * belongs to the whole process, so constructing a second window also resets the peak the first one
 * reads.
 */
#include "Memory.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace Vorn::Bench {

namespace {

// The figure of one "Name:   N kB" line of /proc/self/status, in bytes; 0 when absent.
std::size_t StatusBytes(const char* name) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (!file) return 0;
  const std::size_t length = std::strlen(name);
  char line[256];
  std::size_t bytes = 0;
  while (std::fgets(line, sizeof line, file)) {
    // The colon makes the name match whole, not as a prefix of a longer one.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
      unsigned long long kib = 0;
      if (std::sscanf(line + length + 1, "%llu", &kib) == 1) bytes = static_cast<std::size_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

std::size_t RssBytes() { return StatusBytes("VmRSS"); }

std::size_t PeakRssBytes() { return StatusBytes("VmHWM"); }

bool ResetPeakRss() {
  // "5" resets the high-water mark to the current resident size.
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (!file) return false;
  const bool written = std::fputs("5", file) >= 0;
  // fclose runs first, so the file closes even after a failed write; buffered text may reach the
  // kernel only here.
  return std::fclose(file) == 0 && written;
}

std::size_t HeapBytes() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

void ReturnFreedMemory() { ::malloc_trim(0); }

MemoryWindow::MemoryWindow() {
  // Trimming first keeps memory freed earlier out of startRss_ and the reset peak.
  ReturnFreedMemory();
  startHeap_ = HeapBytes();
  startRss_ = RssBytes();
  ResetPeakRss();
}

double MemoryWindow::peakOverStartMiB() const {
  const std::size_t peak = PeakRssBytes();
  // The figures are unsigned: a peak below the start would wrap, so it gives 0.
  return peak > startRss_ ? static_cast<double>(peak - startRss_) / kMiB : 0.0;
}

double MemoryWindow::retainedRssMiB() const {
  ReturnFreedMemory();
  return (static_cast<double>(RssBytes()) - static_cast<double>(startRss_)) / kMiB;
}

double MemoryWindow::retainedHeapBytes() const {
  return static_cast<double>(HeapBytes()) - static_cast<double>(startHeap_);
}

}  // namespace Vorn::Bench
