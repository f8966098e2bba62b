# Installs a troff manual page compressed, as installed manual pages are:
# pellomir_install_man_page(<page.1>) from the folder that holds the page.
# The page is compressed by the install itself, from the source, so an
# install works from any build of the programs, whichever targets it built.
function(pellomir_install_man_page page)
    get_filename_component(name ${page} NAME)
    get_filename_component(source ${page} ABSOLUTE)
    install(CODE "
        set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
        file(MAKE_DIRECTORY \"\${folder}\")
        message(STATUS \"Installing: \${folder}/${name}.gz\")
        execute_process(COMMAND gzip -9 -n -c \"${source}\" OUTPUT_FILE \"\${folder}/${name}.gz\"
            RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"gzip could not compress ${source}\")
        endif()
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${folder}/${name}.gz\")
    ")
endfunction()
