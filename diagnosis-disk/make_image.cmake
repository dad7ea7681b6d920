# Makes the default diagnosis diskette: a 720 KB FAT12 image with a volume label and the Dutch
# text files of files/, the same bytes on every build.
#
# Called as: cmake -DMFORMAT=... -DMCOPY=... -DSOURCE_DIR=... -DWORK_DIR=... -DOUTPUT=... -P

# Every date on the diskette is this moment (15 May 1995, 12:00 UTC), and the serial is fixed,
# so the image depends on nothing but the sources and the mtools version.
set(ENV{SOURCE_DATE_EPOCH} 800539200)
set(ENV{TZ} UTC)
set(VOLUME_LABEL DIAGNOSE)
set(VOLUME_SERIAL 19950515)
include(${SOURCE_DIR}/files.cmake)

# No configuration of the user's may change the image.
file(MAKE_DIRECTORY ${WORK_DIR}/home)
file(WRITE ${WORK_DIR}/mtoolsrc "")
set(ENV{HOME} ${WORK_DIR}/home)
set(ENV{MTOOLSRC} ${WORK_DIR}/mtoolsrc)
set(ENV{MTOOLS_NO_VFAT} 1)

set(staging ${WORK_DIR}/image.tmp)
file(REMOVE ${staging})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "diagnosis diskette: '${ARGN}' failed (${status}):\n${output}")
  endif()
endfunction()

# 720 KB: 512-byte sectors, 2 per cluster, 1 reserved, 2 FATs of 3 sectors, 112 root entries,
# media 0xF9, 9 sectors per track, 2 heads: 713 clusters, what the DOS program demands.
run(${MFORMAT} -C -i ${staging} -f 720 -v ${VOLUME_LABEL} -N ${VOLUME_SERIAL} ::)

# DOS text files end their lines with CR LF.
foreach(name ${MERVOK_DISKETTE_FILES})
  file(READ ${SOURCE_DIR}/files/${name} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${WORK_DIR}/${name} "${text}")
  run(${MCOPY} -i ${staging} ${WORK_DIR}/${name} ::${name})
endforeach()

file(SIZE ${staging} size)
if(NOT size EQUAL 737280)
  message(FATAL_ERROR "diagnosis diskette: ${staging} has ${size} bytes, not 737280")
endif()
file(RENAME ${staging} ${OUTPUT})
