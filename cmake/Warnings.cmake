# tervio::warnings: the warning set for our own code, linked PRIVATE so it never reaches
# third-party headers compiled elsewhere.
add_library(tervio_warnings INTERFACE)
add_library(tervio::warnings ALIAS tervio_warnings)
target_compile_options(tervio_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
  # g++ 12 reports impossible overlaps in inlined std::string copies at -O3 (a known false
  # positive of that release), which would fail release builds with warnings as errors.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
  $<$<BOOL:${TERVIO_WERROR}>:-Werror>)
