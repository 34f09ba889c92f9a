# Read by cpack before it packs. Without SOURCE_DATE_EPOCH from the caller,
# the file times in the package are the time of the last commit, so that
# packing the same commit twice gives the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_FRAMSEL_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE framsel_epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET
                  RESULT_VARIABLE framsel_git_status)
  if(framsel_git_status EQUAL 0 AND framsel_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${framsel_epoch}")
  endif()
endif()
