# The desktop integration of the installed programs, and their Debian
# packages through CPack: `pellomir` (the programs), `libtarvix-sim` (the
# stand-in driver library) and `libtarvix-comedi` (the driver library over
# comedi), either of which provides the library.
set(packaging_dir ${CMAKE_CURRENT_LIST_DIR})

if(TARGET pellomir)
    set(pellomir_id org.pellomir.Pellomir)
    install(FILES ${packaging_dir}/icons/${pellomir_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    foreach(size 16 24 32 48 64 128 256)
        install(FILES ${packaging_dir}/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${pellomir_id}.png)
    endforeach()
    install(FILES ${packaging_dir}/${pellomir_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    pellomir_install_man_page(${packaging_dir}/pellomir.1)
endif()

# Everything an install puts in place, and the driver library over comedi
# where comedilib is installed: what scripts/run.sh builds, so that an install
# after it is whole and the real boards' library is there to be chosen.
add_custom_target(pellomir_programs)
foreach(program pellomir pellomir-log pellomir-view TARVIX tarvix_comedi)
    if(TARGET ${program})
        add_dependencies(pellomir_programs ${program})
    endif()
endforeach()

if(NOT PELLOMIR_DEB)
    return()
endif()

# A packaged program finds the library on the system's own search path, where
# the package puts it; Debian refuses a run path into the system's folders.
foreach(program pellomir pellomir-log pellomir-view)
    if(TARGET ${program})
        set_target_properties(${program} PROPERTIES BUILD_WITH_INSTALL_RPATH OFF INSTALL_RPATH "")
    endif()
endforeach()

set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9 -n -c ${packaging_dir}/changelog > ${changelog_gz}
    DEPENDS ${packaging_dir}/changelog
    VERBATIM
)
add_custom_target(pellomir_changelog ALL DEPENDS ${changelog_gz})
foreach(package pellomir libtarvix-sim)
    if(package STREQUAL "pellomir")
        set(component Unspecified)
    else()
        set(component tarvix-sim)
    endif()
    install(FILES ${packaging_dir}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

install(FILES ${packaging_dir}/deb/libtarvix-sim/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME libtarvix-sim COMPONENT tarvix-sim)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pellomir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pellomir developers")
set(CPACK_PACKAGE_CONTACT "The Pellomir developers <developers@pellomir.org>")
# CPack puts any summary but its own default before every package's
# description; each package here starts its description with a synopsis of its
# own, and CPack indents the lines after it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified tarvix-sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs' package: the library comes from whatever provides the driver.
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME pellomir)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS "libtarvix")
set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "show and log the 16 analog inputs of a data-acquisition board
The window pellomir scans all 16 inputs every 100 ms, shows the voltages
and appends them to Log.csv; pellomir-log logs without a window and
pellomir-view plots a log live while it grows.
Started from the menu, the window writes Log.csv in the home folder.")
set(CPACK_DEBIAN_TARVIX-SIM_PACKAGE_NAME libtarvix-sim)
set(CPACK_DEBIAN_TARVIX-SIM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_TARVIX-SIM_PACKAGE_PROVIDES "libtarvix")
set(CPACK_DEBIAN_TARVIX-SIM_PACKAGE_CONFLICTS "libtarvix")
# The loader's cache learns of the library through the trigger; CPack's own
# ldconfig calls are taken out again by scripts/package.sh.
set(CPACK_DEBIAN_TARVIX-SIM_PACKAGE_CONTROL_EXTRA ${packaging_dir}/deb/libtarvix-sim/triggers)
set(CPACK_DEBIAN_TARVIX-SIM_DESCRIPTION "simulated boards in place of the board driver library
libTARVIX.so with the driver's four functions, serving simulated boards
steered by a configuration file. A package of the real driver library that
provides libtarvix and conflicts with this one takes its place.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/board/sim)

# The driver library over comedi, for real boards: the same file in the same
# place, so it takes the stand-in's place; comedilib comes with its own package.
if(TARGET tarvix_comedi)
    install(TARGETS tarvix_comedi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT tarvix-comedi)
    install(FILES ${packaging_dir}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libtarvix-comedi COMPONENT tarvix-comedi)
    install(FILES ${packaging_dir}/deb/libtarvix-comedi/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME libtarvix-comedi COMPONENT tarvix-comedi)
    list(APPEND CPACK_COMPONENTS_ALL tarvix-comedi)
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_NAME libtarvix-comedi)
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_PROVIDES "libtarvix")
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_CONFLICTS "libtarvix")
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_REPLACES "libtarvix-sim")
    set(CPACK_DEBIAN_TARVIX-COMEDI_PACKAGE_CONTROL_EXTRA ${packaging_dir}/deb/libtarvix-comedi/triggers)
    set(CPACK_DEBIAN_TARVIX-COMEDI_DESCRIPTION "board driver library for the boards of Linux's comedi drivers
libTARVIX.so with the driver's four functions over comedilib: the
programs read every data-acquisition board that a comedi driver of the
running kernel has attached and that has analog inputs. It takes the
place of the simulated boards of libtarvix-sim.")
endif()
include(CPack)
