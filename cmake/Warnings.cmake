# tervio::warnings: the warning set for our own code, linked PRIVATE so it never reaches
# third-party headers compiled elsewhere.
add_library(tervio_warnings INTERFACE)
add_library(tervio::warnings ALIAS tervio_warnings)
target_compile_options(tervio_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
  $<$<BOOL:${TERVIO_WERROR}>:-Werror>)
