# TERVIO_SANITIZE builds everything (tests included) with ASan and UBSan. TERVIO_FUZZ (clang only)
# builds every module with the same sanitizers plus libFuzzer's coverage instrumentation; the fuzz
# targets add the libFuzzer runtime when they link (fuzz/CMakeLists.txt).
if(TERVIO_SANITIZE AND TERVIO_FUZZ)
  message(FATAL_ERROR "TERVIO_SANITIZE and TERVIO_FUZZ are separate builds; turn one off")
endif()
if(TERVIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TERVIO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TERVIO_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
