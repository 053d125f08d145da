# Folders an install creates are 0755 whatever the installer's umask: CMake creates them with
# the umask applied, so a umask of 027 would leave the help file unreadable to other users.
# Files need nothing: install() gives them 0644, and 0755 to executables. Folders that were
# there before (/usr/local/bin, often group-writable) are left as they are.
#
# Every folder an install() below may create, with the folders above it up to the prefix (or
# up to / for one given as an absolute path); the install test fails when one is missing here.
set(vx420_install_dirs .)
set(vx420_python_dirs "")
if(VX420_PYTHON)
  # The Python module and its example station.
  set(vx420_python_dirs ${VX420_PYTHON_DIR}/vx420 ${CMAKE_INSTALL_DOCDIR}/examples)
endif()
foreach(leaf ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_SBINDIR} ${CMAKE_INSTALL_DATADIR}/vx420dg
        ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_MANDIR}/man8
        ${CMAKE_INSTALL_DATADIR}/bash-completion/completions ${CMAKE_INSTALL_DOCDIR}/screens
        ${CMAKE_INSTALL_DOCDIR}/trace ${vx420_python_dirs})
  set(dir ${leaf})
  while(NOT dir STREQUAL "" AND NOT dir STREQUAL "/" AND NOT dir STREQUAL ".")
    list(APPEND vx420_install_dirs ${dir})
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES vx420_install_dirs)

# Runs first: notes which of the folders do not exist yet.
install(CODE "
  set(vx420_created_dirs \"\")
  foreach(dir ${vx420_install_dirs})
    if(IS_ABSOLUTE \"\${dir}\")
      set(path \"\$ENV{DESTDIR}\${dir}\")
    else()
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
    endif()
    if(NOT EXISTS \"\${path}\")
      list(APPEND vx420_created_dirs \"\${path}\")
    endif()
  endforeach()")

# Called last in the top folder's CMakeLists.txt: sets the modes of the folders created.
function(vx420_install_dir_modes)
  install(CODE "
    foreach(path \${vx420_created_dirs})
      if(IS_DIRECTORY \"\${path}\")
        file(CHMOD \"\${path}\" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
             GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      endif()
    endforeach()")
endfunction()
