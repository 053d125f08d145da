# Folders an install creates are 0755 whatever the installer's umask: CMake creates them with
# the umask applied, so a umask of 027 would leave the help file unreadable to other users.
# Files need nothing: install() gives them 0644, and 0755 to executables. Folders that were
# there before (/usr/local/bin, often group-writable) are left as they are.
#
# Every folder an install() below may create, relative to the prefix; the install test fails
# when one is missing here.
set(vx420_install_dirs . bin share share/vx420dg share/man share/man/man1 share/man/man8
    share/bash-completion share/bash-completion/completions share/doc share/doc/vx420dg
    share/doc/vx420dg/screens share/doc/vx420dg/trace)

# Runs first: notes which of the folders do not exist yet.
install(CODE "
  set(vx420_created_dirs \"\")
  foreach(dir ${vx420_install_dirs})
    set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dir}\")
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
