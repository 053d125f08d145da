# The executables a user gets. Each one declared with vx420_program() is installed to bin and,
# through doc/, gets its man page and bash completion installed; the package and its tests take
# the same list, so a new executable needs nothing more than this call and its man page.
function(vx420_program target)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  set_property(GLOBAL APPEND PROPERTY VX420_PROGRAMS ${target})
endfunction()
