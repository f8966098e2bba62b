# The Windows packages of a Windows build: the installer (MSI, built by wixl
# from pellomir.wxs), the portable zip and the symbols, in packages/ of the
# build folder. Made with the build where the tools are installed
# (msitools' wixl, zip, groff: scripts/setup.sh test).
find_program(PELLOMIR_WIXL wixl)
find_program(PELLOMIR_ZIP zip)
find_program(PELLOMIR_GROFF groff)
if(NOT PELLOMIR_WIXL OR NOT PELLOMIR_ZIP OR NOT PELLOMIR_GROFF OR NOT TARGET pellomir OR NOT TARGET pellomir-log)
    message(STATUS "Windows packages: not made (wixl, zip or groff missing)")
    return()
endif()

# Users get the 32-bit form, the driver being a 32-bit DLL; the 64-bit form
# is for testing where no 32-bit program runs, and ships nothing.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    return()
endif()
set(PELLOMIR_WINDOWS_PLATFORM x86)
set(windows_packaging ${CMAKE_CURRENT_LIST_DIR})
set(PELLOMIR_PACKAGES_DIR ${CMAKE_BINARY_DIR}/packages)
set(PELLOMIR_MSI ${PELLOMIR_PACKAGES_DIR}/pellomir-${PROJECT_VERSION}-${PELLOMIR_WINDOWS_PLATFORM}.msi)
set(PELLOMIR_ZIP_PACKAGE ${PELLOMIR_PACKAGES_DIR}/pellomir-${PROJECT_VERSION}-${PELLOMIR_WINDOWS_PLATFORM}.zip)
set(windows_package_sources
    ${windows_packaging}/make-packages.sh
    ${windows_packaging}/pellomir.wxs
    ${windows_packaging}/README.txt
    ${PROJECT_SOURCE_DIR}/packaging/copyright
    ${PROJECT_SOURCE_DIR}/packaging/pellomir.1
    ${PROJECT_SOURCE_DIR}/logger/pellomir-log.1
)

# pellomir_windows_packages(OUT VERSION OUTPUT...): the packages of this
# build's programs under another version number, into OUT.
function(pellomir_windows_packages out version)
    add_custom_command(OUTPUT ${ARGN}
        COMMAND ${windows_packaging}/make-packages.sh $<TARGET_FILE_DIR:pellomir> ${version} ${out}
        DEPENDS pellomir pellomir-log TARVIX ${windows_package_sources}
        VERBATIM
    )
endfunction()

pellomir_windows_packages(${PELLOMIR_PACKAGES_DIR} ${PROJECT_VERSION} ${PELLOMIR_MSI} ${PELLOMIR_ZIP_PACKAGE})
add_custom_target(windows_packages ALL DEPENDS ${PELLOMIR_MSI} ${PELLOMIR_ZIP_PACKAGE})
