# Every build hardens its binaries as Debian's dpkg-buildflags does with hardening=+all, so
# ./run, cmake --build and the package all make the same kind of executable; and no build
# records where it was made, so two builds of one commit in different folders are identical.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# Newer Debian releases add these two as well where the compiler and processor have them;
# hardening-check asks for both.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "vx420_has${flag}" have)
  check_cxx_compiler_flag(${flag} ${have})
  if(${have})
    add_compile_options(${flag})
  endif()
endforeach()

# _FORTIFY_SOURCE needs optimisation (glibc warns without it) and gets in the sanitizers' way.
# A packager's flags may already carry it: they are left as they are.
string(TOUPPER "${CMAKE_BUILD_TYPE}" vx420_build_type)
set(vx420_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${vx420_build_type}}")
if(NOT VX420_SANITIZE AND NOT vx420_flags MATCHES "_FORTIFY_SOURCE" AND vx420_flags MATCHES "-O[1-3s]")
  add_compile_options(-D_FORTIFY_SOURCE=2)
endif()

# Paths in debug information and __FILE__ are relative to the source tree, whatever its folder.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${CMAKE_BINARY_DIR}" vx420_build_inside)
if(NOT vx420_build_inside)
  add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()

