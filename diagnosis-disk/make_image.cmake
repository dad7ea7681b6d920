# Makes a diagnosis diskette: a FAT12 image of one format with our boot sector, a volume label,
# DIAGNOSE.COM and the Dutch text files of files/, the same bytes on every build.
#
# Called as: cmake -DMFORMAT=... -DMCOPY=... -DMSHOWFAT=... -DTRUNCATE=... -DSOURCE_DIR=...
#                  -DWORK_DIR=... -DOUTPUT=... -DBOOT_SECTOR=... -DPROGRAM=...
#                  -DSAVED_REPORT_HEADER=... -DPROJECT_DIR=... -DFORMAT=KEY -P make_image.cmake
# KEY names a row of format/'s table (read by cmake/disk_formats.cmake): its size in KB, as
# mformat -f takes it.

cmake_minimum_required(VERSION 3.20)

# Every date on the diskette is this moment (15 May 1995, 12:00 UTC), and the serial is fixed,
# so the image depends on nothing but the sources and the mtools version.
set(ENV{SOURCE_DATE_EPOCH} 800539200)
set(ENV{TZ} UTC)
set(VOLUME_LABEL DIAGNOSE)
set(VOLUME_SERIAL 19950515)
include(${SOURCE_DIR}/files.cmake)

# Each format as DOS formats it (mformat -f gives the same BPB): its size, and the line that
# INHOUD.TXT shows for it: "3,5 inch, 720 KB (1.440 sectoren van 512 bytes,\n2 sectoren per
# cluster, 713 clusters)", the numbers grouped by dots as Dutch groups them.
set(PROJECT_SOURCE_DIR ${PROJECT_DIR})
include(${PROJECT_DIR}/cmake/disk_formats.cmake)
if(NOT FORMAT IN_LIST MERVOK_FORMATS)
  message(FATAL_ERROR "diagnosis diskette: FORMAT must be one of ${MERVOK_FORMATS}, not '${FORMAT}'")
endif()
function(dutch_number number variable)
  string(REGEX REPLACE "([0-9])([0-9][0-9][0-9])$" "\\1.\\2" text "${number}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
set(image_bytes ${MERVOK_FORMAT_${FORMAT}_BYTES})
dutch_number(${MERVOK_FORMAT_${FORMAT}_SECTORS} sectors_text)
dutch_number(${MERVOK_FORMAT_${FORMAT}_CLUSTERS} clusters_text)
set(cluster_sectors ${MERVOK_FORMAT_${FORMAT}_SECTORS_PER_CLUSTER})
if(cluster_sectors EQUAL 1)
  set(cluster_text "1 sector per cluster")
else()
  set(cluster_text "${cluster_sectors} sectoren per cluster")
endif()
set(format_text "${MERVOK_FORMAT_${FORMAT}_DUTCH_NAME} (${sectors_text} sectoren van 512 bytes,\n${cluster_text}, ${clusters_text} clusters)")

# Each format has a folder of its own, so that the three images can be made at the same time.
set(work ${WORK_DIR}/${FORMAT})
file(MAKE_DIRECTORY ${work}/home)

# No configuration of the user's may change the image.
file(WRITE ${work}/mtoolsrc "")
set(ENV{HOME} ${work}/home)
set(ENV{MTOOLSRC} ${work}/mtoolsrc)
set(ENV{MTOOLS_NO_VFAT} 1)

set(staging ${work}/image.tmp)
file(REMOVE ${staging})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "diagnosis diskette: '${ARGN}' failed (${status}):\n${output}")
  endif()
endfunction()

# A text file of files/ as DOS keeps it, into `variable`: CR LF line breaks, and @FORMAT@ naming
# the diskette's format.
function(dos_text name variable)
  file(READ ${SOURCE_DIR}/files/${name} text)
  string(REPLACE "@FORMAT@" "${format_text}" text "${text}")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# mformat writes the BIOS parameter block of the format (-f) into our boot sector (-B) and
# keeps the rest of it: the jump, the OEM name, the code and the signature.
run(${MFORMAT} -C -i ${staging} -f ${FORMAT} -v ${VOLUME_LABEL} -N ${VOLUME_SERIAL}
    -B ${BOOT_SECTOR} ::)

# The program first, so that it lies at the start of the data area in one run of clusters.
run(${MCOPY} -i ${staging} ${PROGRAM} ::DIAGNOSE.COM)

# The report's file next, of the size that DIAGNOSE writes over at every boot: its text until
# then, the end of text for DOS (1Ah), zeros to the size. Its clusters must be one run.
file(READ ${SAVED_REPORT_HEADER} header)
if(NOT header MATCHES "SavedReportBytes = ([0-9]+);")
  message(FATAL_ERROR "diagnosis diskette: no SavedReportBytes in ${SAVED_REPORT_HEADER}")
endif()
set(report_bytes ${CMAKE_MATCH_1})
dos_text(${MERVOK_SAVED_REPORT_FILE} text)
string(ASCII 26 end_of_text)
file(WRITE ${work}/${MERVOK_SAVED_REPORT_FILE} "${text}${end_of_text}")
file(SIZE ${work}/${MERVOK_SAVED_REPORT_FILE} text_bytes)
if(text_bytes GREATER report_bytes)
  message(FATAL_ERROR "diagnosis diskette: ${MERVOK_SAVED_REPORT_FILE}'s text is longer than ${report_bytes} bytes")
endif()
run(${TRUNCATE} -s ${report_bytes} ${work}/${MERVOK_SAVED_REPORT_FILE})
run(${MCOPY} -i ${staging} ${work}/${MERVOK_SAVED_REPORT_FILE} ::${MERVOK_SAVED_REPORT_FILE})
execute_process(COMMAND ${MSHOWFAT} -i ${staging} ::${MERVOK_SAVED_REPORT_FILE}
                OUTPUT_VARIABLE clusters RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT clusters MATCHES "^::/${MERVOK_SAVED_REPORT_FILE} <[0-9]+-[0-9]+>\n$")
  message(FATAL_ERROR "diagnosis diskette: ${MERVOK_SAVED_REPORT_FILE}'s clusters are not one run: ${clusters}")
endif()

# The other text files, in the order of files.cmake.
foreach(name ${MERVOK_DISKETTE_FILES})
  dos_text(${name} text)
  file(WRITE ${work}/${name} "${text}")
  run(${MCOPY} -i ${staging} ${work}/${name} ::${name})
endforeach()

file(SIZE ${staging} size)
if(NOT size EQUAL image_bytes)
  message(FATAL_ERROR "diagnosis diskette: ${staging} has ${size} bytes, not ${image_bytes}")
endif()
file(RENAME ${staging} ${OUTPUT})
