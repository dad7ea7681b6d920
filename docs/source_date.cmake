# The date of the sources, YYYY-MM-DD in UTC, that the manual page carries, so that a build of
# the same sources makes the same page: SOURCE_DATE_EPOCH when the build is given it, else the
# last commit's date, else (sources without their history) the time of FALLBACK_FILE.
#   include(): mervok_source_date(SOURCE_DIR FALLBACK_FILE VARIABLE)
#   cmake -DSOURCE_DIR=DIR -P source_date.cmake: prints it
function(mervok_source_date source_dir fallback_file variable)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT epoch)
      file(TIMESTAMP ${fallback_file} epoch "%s" UTC)
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "the date of the sources, '${epoch}', is no number of seconds")
  endif()
  # string(TIMESTAMP) formats the time that SOURCE_DATE_EPOCH holds.
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  set(${variable} ${date} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  mervok_source_date(${SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/mervok.1.in date)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${date})
endif()
