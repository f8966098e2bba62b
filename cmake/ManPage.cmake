# Installs a troff manual page compressed, as installed manual pages are:
# pellomir_install_man_page(<page.1>) from the folder that holds the page.
function(pellomir_install_man_page page)
    get_filename_component(name ${page} NAME)
    get_filename_component(source ${page} ABSOLUTE)
    string(REPLACE "." "_" target ${name})
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND gzip -9 -n -c ${source} > ${compressed}
        DEPENDS ${source}
        VERBATIM
    )
    add_custom_target(man_${target} ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
