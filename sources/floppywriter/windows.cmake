# The Windows program, cross-built with mingw-w64: the sources compiled one
# by one, the resources generated, checked and compiled, all linked
# statically. The deliverable is the 32-bit build/floppywriter/floppywriter.exe;
# the same sources are built a second time for 64-bit Windows
# (floppywriter64.exe), so that the program can be run and looked at where
# the kernel refuses 32-bit programs, and so that the framework stays
# honest about pointer-sized window data.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Each machine: its mingw-w64 prefix and the suffix of its file names.
set(WIN32_MACHINES i686 x86_64 CACHE INTERNAL "the Windows machines built for")
set(WIN32_SUFFIX_i686 "" CACHE INTERNAL "")
set(WIN32_SUFFIX_x86_64 "64" CACHE INTERNAL "")
foreach(machine IN LISTS WIN32_MACHINES)
  find_program(MINGW_CXX_${machine} ${machine}-w64-mingw32-g++ REQUIRED)
  find_program(MINGW_WINDRES_${machine} ${machine}-w64-mingw32-windres REQUIRED)
endforeach()

set(FLOPPYWRITER_DIR ${CMAKE_BINARY_DIR}/floppywriter CACHE INTERNAL "where the Windows program is built")
set(MINGW_FLAGS -std=c++20 -O2 -Wall -Wextra)

# win32_objects(VAR MACHINE m SOURCES src... [INCLUDES dir...])
# Cross-compiles each source for machine m, with its header dependencies;
# VAR names the objects.
function(win32_objects var)
  cmake_parse_arguments(W "" "MACHINE" "SOURCES;INCLUDES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/win32-${W_MACHINE})
  file(MAKE_DIRECTORY ${dir})
  list(TRANSFORM W_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
  set(objects)
  foreach(source IN LISTS W_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    set(object ${dir}/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${MINGW_CXX_${W_MACHINE}} ${MINGW_FLAGS} ${includes}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d
      COMMENT "Cross-compiling ${rel} for ${W_MACHINE}" COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()

# win32_resources(VAR MACHINE m RC file.rc [INCLUDES dir...] [DEPENDS file...])
# Compiles a resource script for machine m; VAR names the object.
function(win32_resources var)
  cmake_parse_arguments(W "" "MACHINE;RC" "INCLUDES;DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/win32-${W_MACHINE})
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(stem ${W_RC} NAME_WE)
  set(object ${dir}/${stem}.res.o)
  list(TRANSFORM W_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
  add_custom_command(OUTPUT ${object}
    COMMAND ${MINGW_WINDRES_${W_MACHINE}} ${includes} -i ${W_RC} -o ${object}
    DEPENDS ${W_RC} ${W_DEPENDS}
    COMMENT "Compiling ${stem}.rc for ${W_MACHINE}" COMMAND_EXPAND_LISTS VERBATIM)
  set(${var} ${object} PARENT_SCOPE)
endfunction()

# add_win32_executable(NAME MACHINE m OUTPUT FILE OBJECTS obj... [LIBS -l...] [GUI])
# Links a static exe that imports only system libraries.
function(add_win32_executable name)
  cmake_parse_arguments(W "GUI" "MACHINE;OUTPUT" "OBJECTS;LIBS" ${ARGN})
  get_filename_component(output_dir ${W_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${output_dir})
  set(subsystem -mconsole)
  if(W_GUI)
    set(subsystem -mwindows)
  endif()
  add_custom_command(OUTPUT ${W_OUTPUT}
    COMMAND ${MINGW_CXX_${W_MACHINE}} -static -static-libgcc -static-libstdc++ ${subsystem} ${W_OBJECTS}
            ${W_LIBS} -o ${W_OUTPUT}
    DEPENDS ${W_OBJECTS}
    COMMENT "Linking ${W_OUTPUT}" COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${W_OUTPUT})
endfunction()

# Resources: made from the sources under resources/, checked once, compiled
# for each machine.
set(res ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(gen ${FLOPPYWRITER_DIR}/resources)
set(images ${FLOPPYWRITER_DIR}/images)
file(MAKE_DIRECTORY ${gen})
set(pictures ${gen}/logo.bmp)
foreach(i RANGE 1 8)
  list(APPEND pictures ${gen}/slide${i}.bmp)
endforeach()
add_custom_command(OUTPUT ${gen}/floppywriter.ico
  COMMAND ${Python3_EXECUTABLE} ${res}/make-icon ${gen}/floppywriter.ico
  DEPENDS ${res}/make-icon VERBATIM)
add_custom_command(OUTPUT ${pictures}
  COMMAND ${Python3_EXECUTABLE} ${res}/make-pictures ${res}/slides.txt ${gen}
  DEPENDS ${res}/make-pictures ${res}/slides.txt VERBATIM)
# The image set: the sample system's floppies and the boot floppy, made
# with the programs of this build.
add_custom_command(OUTPUT ${images}/images.rc ${images}/set.txt
  COMMAND ${CMAKE_COMMAND} -E env BUILD=${CMAKE_BINARY_DIR} ${res}/make-images ${images}
  DEPENDS ${res}/make-images ${CMAKE_SOURCE_DIR}/scripts/sample-system ${BOOTFLOPPY_IMAGE}
          bootfloppy pkgpack mkfloppyset
  COMMENT "Building the floppy image set" VERBATIM)
# The texts; the instructions describe the set that the program carries.
add_custom_command(OUTPUT ${gen}/eula.bin
  COMMAND ${Python3_EXECUTABLE} ${res}/make-text ${res}/eula.txt ${gen}/eula.bin
  DEPENDS ${res}/make-text ${res}/eula.txt VERBATIM)
add_custom_command(OUTPUT ${gen}/instructions.bin
  COMMAND ${Python3_EXECUTABLE} ${res}/make-text ${res}/instructions.txt ${gen}/instructions.bin ${images}/set.txt
  DEPENDS ${res}/make-text ${res}/instructions.txt ${images}/set.txt VERBATIM)

set(checked ${FLOPPYWRITER_DIR}/resources.checked)
add_custom_command(OUTPUT ${checked}
  COMMAND ${Python3_EXECUTABLE} ${res}/check-inputs ${gen} ${images}
  COMMAND ${CMAKE_COMMAND} -E touch ${checked}
  DEPENDS ${res}/check-inputs ${gen}/floppywriter.ico ${pictures} ${gen}/eula.bin ${gen}/instructions.bin
          ${images}/images.rc
  COMMENT "Checking the resources" VERBATIM)
set(FLOPPYWRITER_RESOURCE_INPUTS ${checked} ${res}/dialog.rc ${gen}/floppywriter.ico ${pictures}
    ${gen}/eula.bin ${gen}/instructions.bin ${images}/images.rc CACHE INTERNAL "what the resource scripts read")
set(FLOPPYWRITER_RESOURCE_INCLUDES ${res} ${gen} ${images} CACHE INTERNAL "where the resource scripts find files")
# One target makes them, so that the builds for each machine do not make
# them twice at once.
add_custom_target(floppywriter_resources DEPENDS ${FLOPPYWRITER_RESOURCE_INPUTS})

foreach(machine IN LISTS WIN32_MACHINES)
  set(suffix ${WIN32_SUFFIX_${machine}})
  win32_resources(resource_object MACHINE ${machine} RC ${res}/floppywriter.rc
    INCLUDES ${FLOPPYWRITER_RESOURCE_INCLUDES} DEPENDS ${FLOPPYWRITER_RESOURCE_INPUTS})
  win32_objects(program_objects MACHINE ${machine}
    INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}
    SOURCES main.cpp zadureziz.cpp win32_drive.cpp wizard.cpp floppy_device.cpp vwin32_blocks.cpp entry.cpp
            framework/window.cpp framework/dialog.cpp framework/error.cpp framework/system_error_win32.cpp)
  # The tests link the same objects with resources of their own.
  set(FLOPPYWRITER_OBJECTS_${machine} ${program_objects} CACHE INTERNAL "the program's objects without its resources")
  add_win32_executable(floppywriter_exe${suffix} GUI MACHINE ${machine}
    OUTPUT ${FLOPPYWRITER_DIR}/floppywriter${suffix}.exe
    OBJECTS ${program_objects} ${resource_object}
    LIBS -lcomctl32)
  add_dependencies(floppywriter_exe${suffix} floppywriter_resources)
endforeach()
