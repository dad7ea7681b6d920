# Real-mode DOS programs from C++ and GNU as, built with the machine's own g++ and GNU ld.
#
#   mervok_add_dos_program(<target>
#       OUTPUT <file>                 the program file: what the linker script makes of it
#       LINKER_SCRIPT <script.ld>     lays the sections out and writes the header (MZ or none)
#       SOURCES <files...>            C++ (.cpp) and assembly (.S, through the C preprocessor)
#       [MAP <file>]                  the linker's map of the program
#       [CALLING_FLAGS <flags...>]    how its functions keep registers and take arguments, in
#                                     place of MERVOK_DOS_CALLING_FLAGS
#       [FLAGS <flags...>]            further compiler flags of this program alone
#       [LINKER_INCLUDES <files...>]  files that the linker script INCLUDEs (found beside it)
#       [VIA_ELF])                    the script makes an ELF file, whose sections objcopy turns
#                                     into OUTPUT: GNU ld then merges equal strings of the program
#                                     (a binary output keeps each object's copy)
#
# Makes the target <target> (built by default) and the file OUTPUT. Every object is compiled with
# the flags below and the project's one include scheme (headers by their path from the project's
# root); the whole program is optimised as one at link time.
#
# Real mode in the tiny model: no runtime, no exceptions, nothing the compiler would need from a C++
# library. For size: g++'s smallest code (-Oz), the first three arguments in EAX, EDX and ECX,
# small records returned in registers, no alignment padding, loops left as written (no copy of a
# loop's test in front of it, no rewritten induction variables: both cost bytes in 16-bit code,
# where g++ counts the operand-size prefixes it does not see). The code needs a 386 or later:
# g++ -m16 uses 32-bit registers behind operand-size prefixes.
#
# By default EBX, ESI and EDI are free for every function to use without saving (all of a
# program is built alike; its start-up enters C++ only where nothing is expected to survive), so
# that a DOS call that destroys them costs its wrapper nothing, and EBP is left unused, so that
# DOS may do with it as it likes. A program whose one interrupt primitive saves them itself gives
# CALLING_FLAGS instead, for example -mrtd (a function takes its stack arguments off the stack
# itself) with the registers kept as the i386 ABI keeps them, EBP one more of them.
find_program(MERVOK_DOS_CXX NAMES g++ REQUIRED)

set(MERVOK_DOS_CXX_FLAGS
  -m16 -march=i386 -mtune=generic -Oz -std=c++17
  -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-pic -fno-stack-protector -fno-threadsafe-statics -fno-tree-loop-distribute-patterns
  -fno-tree-ch -fno-ivopts
  -ffunction-sections -fdata-sections -fno-common -nostdlib
  -mregparm=3 -freg-struct-return -mpreferred-stack-boundary=2 -malign-data=abi
  -falign-functions=1 -falign-jumps=1 -falign-loops=1 -falign-labels=1
  -fomit-frame-pointer
  -Wall -Wextra -Werror)
set(MERVOK_DOS_CALLING_FLAGS -fcall-used-ebx -fcall-used-esi -fcall-used-edi -ffixed-ebp)
set(MERVOK_DOS_LTO_FLAGS -flto -flto-partition=none)

function(mervok_add_dos_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "VIA_ELF" "OUTPUT;LINKER_SCRIPT;MAP" "SOURCES;CALLING_FLAGS;FLAGS;LINKER_INCLUDES")
  if(NOT arg_OUTPUT OR NOT arg_LINKER_SCRIPT OR NOT arg_SOURCES)
    message(FATAL_ERROR "mervok_add_dos_program(${target}) needs OUTPUT, LINKER_SCRIPT and SOURCES")
  endif()
  set(flags ${MERVOK_DOS_CXX_FLAGS} ${MERVOK_DOS_CALLING_FLAGS})
  if(arg_CALLING_FLAGS)
    set(flags ${MERVOK_DOS_CXX_FLAGS} ${arg_CALLING_FLAGS})
  endif()
  list(APPEND flags ${arg_FLAGS})
  get_filename_component(script ${arg_LINKER_SCRIPT} ABSOLUTE)
  get_filename_component(script_dir ${script} DIRECTORY)
  list(TRANSFORM arg_LINKER_INCLUDES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  get_filename_component(output_dir ${arg_OUTPUT} DIRECTORY)
  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-objects)

  set(objects)
  foreach(source ${arg_SOURCES})
    get_filename_component(source_path ${source} ABSOLUTE)
    file(RELATIVE_PATH object_name ${CMAKE_CURRENT_SOURCE_DIR} ${source_path})
    string(REPLACE "/" "_" object_name "${object_name}")
    set(object ${object_dir}/${object_name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${MERVOK_DOS_CXX} ${flags} ${MERVOK_DOS_LTO_FLAGS} -I${PROJECT_SOURCE_DIR}
              -MD -MF ${object}.d -c ${source_path} -o ${object}
      DEPENDS ${source_path}
      DEPFILE ${object}.d
      COMMENT "Compiling ${source} for DOS"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(map_flag)
  if(arg_MAP)
    set(map_flag -Wl,-Map=${arg_MAP})
  endif()
  get_filename_component(output_name ${arg_OUTPUT} NAME)
  set(linked ${arg_OUTPUT})
  set(convert)
  if(arg_VIA_ELF)
    find_program(MERVOK_OBJCOPY objcopy REQUIRED)
    set(linked ${object_dir}/${output_name}.elf)
    set(convert COMMAND ${MERVOK_OBJCOPY} -O binary ${linked} ${arg_OUTPUT})
    # An ELF file that no loader runs: its segments' permissions and stack note mean nothing.
    list(APPEND map_flag -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments)
  endif()
  add_custom_command(
    OUTPUT ${arg_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${MERVOK_DOS_CXX} ${flags} ${MERVOK_DOS_LTO_FLAGS} -no-pie
            -Wl,--gc-sections -Wl,--build-id=none -Wl,-L,${script_dir} -Wl,-T,${script} ${map_flag} -o ${linked} ${objects}
    ${convert}
    DEPENDS ${objects} ${script} ${arg_LINKER_INCLUDES}
    COMMENT "Linking the DOS program ${output_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${arg_OUTPUT})
endfunction()
