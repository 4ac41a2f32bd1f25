#include "client/heap.h"

#ifdef TERVIO_HUGE_PAGE_HEAP
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace client {

#ifdef TERVIO_HUGE_PAGE_HEAP
namespace {

using Address = std::uintptr_t;

constexpr Address kHugePage = Address{2} << 20;  // the huge page that goes with 4 KiB pages
// In front of each of the C library's heap blocks: the size of the block before it and its own.
constexpr Address kBlockHeader = 2 * sizeof(std::size_t);
// A filler at least this large cannot be served from the few blocks freed so far.
constexpr Address kLeastFiller = Address{64} << 10;
// The C library's documented defaults, set back once the filler is made.
constexpr int kDefaultTopPad = 128 << 10;
constexpr int kDefaultMmapThreshold = 128 << 10;
// Larger than the filler can be, so that it comes from the heap and not from a mapping of its own.
constexpr int kFillerMmapThreshold = 4 << 20;
// The heap's top is never handed back while the process runs: a partial hand-back would split the
// huge page.
constexpr int kNoTrim = 1 << 30;

Address RoundUp(Address value, Address unit) { return (value + unit - 1) & ~(unit - 1); }

// The filler stays allocated for the life of the process. It is address space only: its part
// above the old end of the heap is never written.
void* filler = nullptr;

void Prepare() {
  if (sysconf(_SC_PAGESIZE) != 4096) return;
  const auto end = reinterpret_cast<Address>(sbrk(0));
  if (end == static_cast<Address>(-1)) return;
  // The free block at the heap's end, from which the next allocations are cut.
  const Address top = mallinfo2().keepcost;
  if (top == 0 || top > end) return;
  const Address top_start = end - top;
  // The huge page lies wholly above the heap's present end, so none of its pages has been
  // written yet; otherwise the system would keep the small pages there.
  Address boundary = RoundUp(end, kHugePage);
  if (boundary - top_start < kLeastFiller + kBlockHeader) boundary += kHugePage;
  // A block from the start of the free block up to the boundary: the free block that is left
  // then starts with its header just below the boundary, and what is allocated next lies above
  // it. Making the block grows the heap, by the huge page besides (the top pad).
  const Address filler_size = boundary - kBlockHeader - top_start;
  if (mallopt(M_TRIM_THRESHOLD, kNoTrim) != 1 || mallopt(M_TOP_PAD, kHugePage) != 1 ||
      mallopt(M_MMAP_THRESHOLD, kFillerMmapThreshold) != 1) {
    return;
  }
  void* const block = std::malloc(filler_size - sizeof(std::size_t));
  mallopt(M_TOP_PAD, kDefaultTopPad);
  mallopt(M_MMAP_THRESHOLD, kDefaultMmapThreshold);
  const auto grown = reinterpret_cast<Address>(sbrk(0));
  if (block == nullptr || reinterpret_cast<Address>(block) != top_start + kBlockHeader ||
      grown == static_cast<Address>(-1) || grown < boundary + kHugePage) {
    // Not laid out as planned (another allocator, a block reused from the free lists): the
    // block goes back and the heap stays as it was.
    std::free(block);
    return;
  }
  filler = block;
  madvise(reinterpret_cast<void*>(boundary), (grown - boundary) & ~(kHugePage - 1), MADV_HUGEPAGE);
}

}  // namespace
#endif

void PrepareHeapForExchanges() {
#ifdef TERVIO_HUGE_PAGE_HEAP
  static const bool prepared = [] {
    Prepare();
    return true;
  }();
  static_cast<void>(prepared);
#endif
}

}  // namespace client
