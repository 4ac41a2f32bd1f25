# TERVIO_SANITIZE builds everything (tests included) with ASan and UBSan. TERVIO_FUZZ (clang only)
# is the same build with libFuzzer's coverage instrumentation added to every unit, and the fuzz
# targets (fuzz/CMakeLists.txt), which add the libFuzzer runtime when they link: one tree serves
# the sanitizer suite and the fuzzing. Elsewhere the tests link the sanitizer runtimes alone, whose
# default coverage hooks do nothing.
if(TERVIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TERVIO_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  set(TERVIO_SANITIZE ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TERVIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
