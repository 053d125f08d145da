# The executables a user gets. Each one declared with vx420_program() is installed to bin and,
# through doc/, gets its man page and bash completion installed; the package and its tests take
# the same list, so a new executable needs nothing more than this call and its man page.
#
# COMPLETE_AFTER WORD OTHER: once WORD is on the command line, the completion offers every option
# of the executable OTHER too (vx420-selftest --sim takes vx420dg-sim's options).
# COMPLETE_WITHOUT OPTION...: options of OTHER the executable refuses, left out of its completion.
# ARGUMENTS WORD...: what its arguments that are no option complete to (a program's commands);
# file names without it.
function(vx420_program target)
  cmake_parse_arguments(P "" "" "COMPLETE_AFTER;COMPLETE_WITHOUT;ARGUMENTS" ${ARGN})
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY VX420_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES VX420_COMPLETE_AFTER "${P_COMPLETE_AFTER}"
                                             VX420_COMPLETE_WITHOUT "${P_COMPLETE_WITHOUT}"
                                             VX420_ARGUMENT_WORDS "${P_ARGUMENTS}")
endfunction()
