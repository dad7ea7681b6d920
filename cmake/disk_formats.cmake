# The carried diskette formats, read from their one table, format::DisketteLayouts in
# format/self_file.h, so that the build, the install and the diagnosis diskettes follow its rows:
#
#   MERVOK_FORMATS                       the formats' keys in the table's order: 1440;720;360
#   MERVOK_FORMAT_<key>_NAME             "3.5-inch 720 KB"
#   MERVOK_FORMAT_<key>_DUTCH_NAME       "3,5 inch, 720 KB"
#   MERVOK_FORMAT_<key>_SECTORS          1440
#   MERVOK_FORMAT_<key>_BYTES            737280
#   MERVOK_FORMAT_<key>_SECTORS_PER_CLUSTER, _CLUSTERS (as DOS counts them)
#   MERVOK_FORMAT_<key>_IMAGE_NAME       DIAG720.IMG
#   MERVOK_FORMAT_<key>_SELF_FILE        MERVOK.EXE (the default), 360/MERVOK.EXE, ...
#   MERVOK_DEFAULT_FORMAT                the key whose self-file is MERVOK.EXE itself
set(table_header ${PROJECT_SOURCE_DIR}/format/self_file.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table_header})
file(READ ${table_header} table_text)
if(NOT table_text MATCHES "DisketteLayouts\\[DiskFormatCount\\] = {([^;]*)};")
  message(FATAL_ERROR "no DisketteLayouts table in ${table_header}")
endif()
string(REGEX MATCHALL "{[^{}]*}" table_rows "${CMAKE_MATCH_1}")
set(MERVOK_FORMATS)
foreach(row ${table_rows})
  # The row's texts in order (name, key, Dutch name, image, self-file), then its numbers (cylinders,
  # heads, sectors per track, sectors per cluster, FAT sectors, root entries, media).
  string(REGEX MATCHALL "\"[^\"]*\"" texts "${row}")
  string(REGEX REPLACE "\"[^\"]*\"" "" numbers_text "${row}")
  string(REGEX MATCHALL "0x[0-9A-Fa-f]+|[0-9]+" numbers "${numbers_text}")
  list(TRANSFORM texts REPLACE "^\"(.*)\"$" "\\1")
  list(LENGTH texts text_count)
  list(LENGTH numbers number_count)
  if(NOT text_count EQUAL 5 OR NOT number_count EQUAL 7)
    message(FATAL_ERROR "a DisketteLayouts row of ${table_header} that the build cannot read: ${row}")
  endif()
  list(GET texts 1 key)
  list(APPEND MERVOK_FORMATS ${key})
  list(GET texts 0 MERVOK_FORMAT_${key}_NAME)
  list(GET texts 2 MERVOK_FORMAT_${key}_DUTCH_NAME)
  list(GET texts 3 MERVOK_FORMAT_${key}_IMAGE_NAME)
  list(GET texts 4 MERVOK_FORMAT_${key}_SELF_FILE)
  list(GET numbers 0 cylinders)
  list(GET numbers 1 heads)
  list(GET numbers 2 track_sectors)
  list(GET numbers 3 cluster_sectors)
  list(GET numbers 4 fat_sectors)
  list(GET numbers 5 root_entries)
  math(EXPR sectors "${cylinders} * ${heads} * ${track_sectors}")
  math(EXPR bytes "${sectors} * 512")
  # The boot sector, two FATs and the root directory (32 bytes an entry) before the clusters.
  math(EXPR clusters "(${sectors} - 1 - 2 * ${fat_sectors} - (${root_entries} * 32 + 511) / 512) / ${cluster_sectors}")
  set(MERVOK_FORMAT_${key}_SECTORS ${sectors})
  set(MERVOK_FORMAT_${key}_BYTES ${bytes})
  set(MERVOK_FORMAT_${key}_SECTORS_PER_CLUSTER ${cluster_sectors})
  set(MERVOK_FORMAT_${key}_CLUSTERS ${clusters})
  if(MERVOK_FORMAT_${key}_SELF_FILE STREQUAL "MERVOK.EXE")
    set(MERVOK_DEFAULT_FORMAT ${key})
  endif()
endforeach()
if(NOT MERVOK_DEFAULT_FORMAT)
  message(FATAL_ERROR "no format of ${table_header} has the self-file MERVOK.EXE: none is the default")
endif()
