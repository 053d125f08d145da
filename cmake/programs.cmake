# The executables a user gets. Each one declared with vx420_program() is installed to bin (sbin
# with ROOT_ONLY, for a command only root can use) and, through doc/, gets its man page and bash
# completion installed; the package and its tests take the same list, so a new executable needs
# nothing more than this call and its man page.
#
# COMPLETE_AFTER WORD OTHER: once WORD is on the command line, the completion offers every option
# of the executable OTHER too (vx420-selftest --sim takes vx420dg-sim's options).
# COMPLETE_WITHOUT OPTION...: options of OTHER the executable refuses, left out of its completion.
# ARGUMENTS WORD...: what its arguments that are no option complete to (vx420-io's commands, which
# follow one another); file names without it. COMMANDS WORD...: what its first such argument
# completes to (vx420-trace's commands), the ones after it to file names.
function(vx420_program target)
  cmake_parse_arguments(P "ROOT_ONLY" "" "COMPLETE_AFTER;COMPLETE_WITHOUT;ARGUMENTS;COMMANDS" ${ARGN})
  if(P_COMMANDS)
    set(P_ARGUMENTS ${P_COMMANDS})
  endif()
  if(P_ROOT_ONLY)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
    set_property(GLOBAL APPEND PROPERTY VX420_ROOT_PROGRAMS ${target})
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY VX420_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES VX420_COMPLETE_AFTER "${P_COMPLETE_AFTER}"
                                             VX420_COMPLETE_WITHOUT "${P_COMPLETE_WITHOUT}"
                                             VX420_ARGUMENT_WORDS "${P_ARGUMENTS}"
                                             VX420_FIRST_ARGUMENT "${P_COMMANDS}")
endfunction()

# The build runs some of its executables: the help compiler, and each program's --help for its
# completion. They must run on the build machine, so a cross build makes them from this same
# tree for it first (with the build machine's compilers, VX420_NATIVE_CC and VX420_NATIVE_CXX),
# or takes them from VX420_NATIVE_TOOLS, a folder that holds them (an installed package's bin
# and sbin, say, put together).
set(VX420_NATIVE_TOOLS "" CACHE PATH "Folder of build-machine executables of this project, for a cross build")
set(VX420_NATIVE_CC cc CACHE STRING "The build machine's C compiler, for a cross build")
set(VX420_NATIVE_CXX c++ CACHE STRING "The build machine's C++ compiler, for a cross build")
if(CMAKE_CROSSCOMPILING AND NOT VX420_NATIVE_TOOLS)
  include(ExternalProject)
  # The target's flags and pkg-config are not the build machine's: both are cleared.
  ExternalProject_Add(vx420_native
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/native
    CMAKE_COMMAND env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_PATH
                  ${CMAKE_COMMAND}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=${VX420_NATIVE_CC}
               -DCMAKE_CXX_COMPILER=${VX420_NATIVE_CXX} -DVX420_TESTS=OFF -DVX420_BENCH=OFF
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(VX420_NATIVE_TOOLS ${CMAKE_BINARY_DIR}/native)
endif()

# In *out the executable of this project's target to run during the build, and in *deps what a
# command running it depends on.
function(vx420_build_tool target out deps)
  if(CMAKE_CROSSCOMPILING)
    set(${out} ${VX420_NATIVE_TOOLS}/${target} PARENT_SCOPE)
    if(TARGET vx420_native)
      set(${deps} vx420_native PARENT_SCOPE)
    else()
      set(${deps} "" PARENT_SCOPE)
    endif()
  else()
    set(${out} $<TARGET_FILE:${target}> PARENT_SCOPE)
    set(${deps} ${target} PARENT_SCOPE)
  endif()
endfunction()
