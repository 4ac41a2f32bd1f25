# The modules of src/: which headers each one sees, and its platform seams.

# tervio_module_headers(<target> <module>): makes the headers of src/<module> (included as
# "<module>/name.h") visible to the target and to what links it, and to nothing else. Each module
# thus sees only its own headers and those of the modules it links, so an include of a module
# above it fails to compile.
function(tervio_module_headers target module)
  set(dir ${PROJECT_BINARY_DIR}/module-include/${module})
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${module} ${dir}/${module} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()

# tervio_platform_sources(<target> <stem>...): adds <stem>_win32.cc to the target for each stem
# on Windows, <stem>_posix.cc elsewhere: one header, one implementation per platform.
function(tervio_platform_sources target)
  if(WIN32)
    list(TRANSFORM ARGN APPEND _win32.cc OUTPUT_VARIABLE sources)
  else()
    list(TRANSFORM ARGN APPEND _posix.cc OUTPUT_VARIABLE sources)
  endif()
  target_sources(${target} PRIVATE ${sources})
endfunction()
