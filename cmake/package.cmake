# The Debian package: `cpack -G DEB` in the build folder. Its dependencies are worked out by
# dpkg-shlibdeps from the libraries the executables link, not listed by hand.
set(CPACK_PACKAGE_NAME vx420dg)
set(CPACK_PACKAGE_VENDOR "VX420 diagnostics developers")
set(CPACK_PACKAGE_CONTACT "VX420 diagnostics developers <vx420dg@users.noreply.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "diagnostics for the VX420 digital I/O board")
# The long description; CPack indents it and marks the empty line as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"A full-screen, keyboard-driven program that tests the VX420 ISA board
(an 8255 with three 8-bit ports and an 8254 with three counters): it
tests the counters, shows and drives the 24 digital lines live, and
shows the pins of the connector, with context help on every screen.

vx420dg runs on the PC's real I/O ports; vx420dg-sim runs the same
program on a simulated PC and board, with injectable faults, so it can
be tried and learnt without the hardware. vx420-helpc compiles the
help file. vx420-trace reads the register trace the programs write:
in words, as waveforms (VCD) for GTKWave or PulseView, as a timing
diagram, or replayed against a healthy simulated board to show where a
board differed.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
