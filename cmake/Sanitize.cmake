# TERVIO_SANITIZE builds everything (tests included) with ASan and UBSan; TERVIO_FUZZ adds the
# fuzzer instrumentation for the fuzz targets only (see fuzz/CMakeLists.txt).
if(TERVIO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
