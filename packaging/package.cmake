# The Debian package (cpack -G DEB in the build folder, or scripts/make-package.sh):
# mervok_VERSION_ARCH.deb with everything `cmake --install` installs, under /usr. Its Depends are
# what dpkg-shlibdeps (dpkg-dev) finds the command linked to, and the CPU emulator library, which
# `mervok run` opens at run time (cpu/unicorn_library.h), so that no link names it; QEMU, which
# only `mervok boot` starts, is recommended.
set(CPACK_PACKAGE_NAME mervok)
set(CPACK_PACKAGE_VENDOR "The MERVOK developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes a bootable diagnosis diskette with a small DOS tool")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)  # the command without its debugging information
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The MERVOK developers <mervok@invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description under the summary line; cpack indents it as the control file wants.
set(CPACK_PACKAGE_DESCRIPTION
    "MERVOK.EXE, a DOS program that carries a whole diskette image at the end of
its own file, writes that image onto a formatted diskette. The package holds
MERVOK.EXE with the diagnosis diskettes it carries (360 KB, 720 KB, 1.44 MB)
and the host command mervok: write a diskette drive and verify it, boot a
diskette in QEMU and show its diagnosis report, run a DOS program in a DOS
machine of its own, and pack, inspect and extract self-files.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libunicorn2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-system-x86")
include(CPack)
