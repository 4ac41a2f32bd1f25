#include "client/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace client {
namespace {

#ifdef TERVIO_HUGE_PAGE_HEAP
struct Mapping {
  std::string name;   // "[heap]" for the break's heap
  std::string flags;  // its "VmFlags" line
};

// The mapping of /proc/self/smaps that holds `address`; empty when none does.
Mapping MappingAt(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  Mapping mapping;
  while (std::getline(smaps, line)) {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> low >> dash >> high && dash == '-' && line.find(':') > line.find(' ')) {
      inside = low <= address && address < high;
      if (inside) mapping.name = line.substr(line.find_last_of(' ') + 1);
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      mapping.flags = line;
      return mapping;
    }
  }
  return {};
}

bool SystemGivesHugePages() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(enabled, modes) && modes.find("[never]") == std::string::npos;
}

// What the exchanges allocate after the set-up lies in a part of the heap marked for huge pages,
// however much the process allocated and freed before. Blocks freed earlier are reused first, so
// it is the last of some 1 MiB of small blocks that is looked at.
TEST(PrepareHeapForExchangesTest, LaterAllocationsLieOnHugePages) {
  if (!SystemGivesHugePages()) GTEST_SKIP() << "no transparent huge pages here";
  // Under an emulator (the arm64 tests run under qemu) the program's heap is not the break's
  // heap that the system lists, and the system never hears of the advice.
  void* const probe = std::malloc(4000);
  const bool on_heap = MappingAt(reinterpret_cast<std::uintptr_t>(probe)).name == "[heap]";
  std::free(probe);
  if (!on_heap) GTEST_SKIP() << "the heap is not the system's break heap here";
  EXPECT_EXIT(
      {
        for (int i = 0; i < 1000; ++i) std::free(std::malloc(static_cast<std::size_t>(i) * 37));
        void* const kept = std::malloc(3000);
        PrepareHeapForExchanges();
        PrepareHeapForExchanges();  // once only
        std::vector<char*> blocks;
        for (int i = 0; i < 256; ++i) blocks.push_back(static_cast<char*>(std::malloc(4000)));
        blocks.back()[0] = 1;
        const std::string flags = MappingAt(reinterpret_cast<std::uintptr_t>(blocks.back())).flags;
        for (char* block : blocks) std::free(block);
        std::free(kept);
        if (flags.find(" hg") == std::string::npos) {
          std::fprintf(stderr, "mapping flags: %s\n", flags.c_str());
          std::exit(1);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace client
