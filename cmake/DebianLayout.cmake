# Run by CPack on the staged files before it builds the Debian package: moves the zsh completion
# to the directory that Debian's zsh searches.
set(_zsh "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/zsh")
if(EXISTS "${_zsh}/site-functions/_tervio-cli")
  file(MAKE_DIRECTORY "${_zsh}/vendor-completions")
  file(RENAME "${_zsh}/site-functions/_tervio-cli" "${_zsh}/vendor-completions/_tervio-cli")
  file(GLOB _left "${_zsh}/site-functions/*")
  if(NOT _left)
    file(REMOVE_RECURSE "${_zsh}/site-functions")
  endif()
endif()
