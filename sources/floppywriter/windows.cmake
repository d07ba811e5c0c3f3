# The 32-bit Windows program, cross-built with mingw-w64: the sources
# compiled one by one, the resources generated, checked and compiled, all
# linked statically into build/floppywriter/floppywriter.exe.
find_program(MINGW_CXX i686-w64-mingw32-g++ REQUIRED)
find_program(MINGW_WINDRES i686-w64-mingw32-windres REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(FLOPPYWRITER_DIR ${CMAKE_BINARY_DIR}/floppywriter CACHE INTERNAL "where the Windows program is built")
set(MINGW_FLAGS -std=c++20 -O2 -Wall -Wextra)

# win32_objects(VAR SOURCES src... [INCLUDES dir...])
# Cross-compiles each source, with its header dependencies; VAR names the
# objects.
function(win32_objects var)
  cmake_parse_arguments(W "" "" "SOURCES;INCLUDES" ${ARGN})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/win32)
  list(TRANSFORM W_INCLUDES PREPEND -I OUTPUT_VARIABLE includes)
  set(objects)
  foreach(source IN LISTS W_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[/.]" "_" stem ${rel})
    set(object ${CMAKE_CURRENT_BINARY_DIR}/win32/${stem}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${MINGW_CXX} ${MINGW_FLAGS} ${includes}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d
      COMMENT "Cross-compiling ${rel}" COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${var} ${objects} PARENT_SCOPE)
endfunction()

# add_win32_executable(NAME OUTPUT FILE OBJECTS obj... [LIBS -l...] [GUI])
# Links a static exe that imports only system libraries.
function(add_win32_executable name)
  cmake_parse_arguments(W "GUI" "OUTPUT" "OBJECTS;LIBS" ${ARGN})
  get_filename_component(output_dir ${W_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${output_dir})
  set(subsystem -mconsole)
  if(W_GUI)
    set(subsystem -mwindows)
  endif()
  add_custom_command(OUTPUT ${W_OUTPUT}
    COMMAND ${MINGW_CXX} -static -static-libgcc -static-libstdc++ ${subsystem} ${W_OBJECTS} ${W_LIBS} -o ${W_OUTPUT}
    DEPENDS ${W_OBJECTS}
    COMMENT "Linking ${W_OUTPUT}" COMMAND_EXPAND_LISTS VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${W_OUTPUT})
endfunction()

# Resources: made from the sources under resources/, checked, compiled.
set(res ${CMAKE_CURRENT_SOURCE_DIR}/resources)
set(gen ${FLOPPYWRITER_DIR}/resources)
set(images ${FLOPPYWRITER_DIR}/images)
file(MAKE_DIRECTORY ${gen} ${FLOPPYWRITER_DIR}/win32)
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
foreach(text eula instructions)
  add_custom_command(OUTPUT ${gen}/${text}.bin
    COMMAND ${Python3_EXECUTABLE} ${res}/make-text ${res}/${text}.txt ${gen}/${text}.bin
    DEPENDS ${res}/make-text ${res}/${text}.txt VERBATIM)
endforeach()
# The image set: the sample system's floppies and the boot floppy, made
# with the programs of this build.
add_custom_command(OUTPUT ${images}/images.rc
  COMMAND ${CMAKE_COMMAND} -E env BUILD=${CMAKE_BINARY_DIR} ${res}/make-images ${images}
  DEPENDS ${res}/make-images ${CMAKE_SOURCE_DIR}/scripts/sample-system ${CMAKE_SOURCE_DIR}/scripts/vpc/boot-files
          pkgpack mkfloppyset setup pkgunpack update pkgstream
  COMMENT "Building the floppy image set" VERBATIM)

set(resource_object ${FLOPPYWRITER_DIR}/win32/resources.o)
add_custom_command(OUTPUT ${resource_object}
  COMMAND ${Python3_EXECUTABLE} ${res}/check-inputs ${gen} ${images}
  COMMAND ${MINGW_WINDRES} -I ${gen} -I ${images} -i ${res}/floppywriter.rc -o ${resource_object}
  DEPENDS ${res}/floppywriter.rc ${res}/dialog.rc ${res}/check-inputs ${gen}/floppywriter.ico ${pictures}
          ${gen}/eula.bin ${gen}/instructions.bin ${images}/images.rc
  COMMENT "Checking and compiling the resources" VERBATIM)

win32_objects(program_objects
  INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}
  SOURCES main.cpp zadureziz.cpp win32_drive.cpp wizard.cpp floppy_device.cpp vwin32_blocks.cpp entry.cpp
          framework/window.cpp framework/dialog.cpp framework/error.cpp framework/system_error_win32.cpp)
# The tests link the same objects with resources of their own.
set(FLOPPYWRITER_OBJECTS ${program_objects} CACHE INTERNAL "the program's objects without its resources")
add_win32_executable(floppywriter_exe GUI
  OUTPUT ${FLOPPYWRITER_DIR}/floppywriter.exe
  OBJECTS ${program_objects} ${resource_object}
  LIBS -lcomctl32)
