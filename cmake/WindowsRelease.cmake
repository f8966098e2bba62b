# The version record every program and DLL a Windows build ships carries.

set(PELLOMIR_VENDOR "The Pellomir developers")
set(PELLOMIR_COPYRIGHT "Copyright 2026 The Pellomir developers")
configure_file(${CMAKE_CURRENT_LIST_DIR}/VersionRecord.rc.in ${PROJECT_BINARY_DIR}/generated/VersionRecord.rc @ONLY)

# pellomir_version_record(TARGET DESCRIPTION text): gives the target the
# project's version record. (The window's resource script includes
# VersionRecord.rc itself, beside its icon and manifest.)
function(pellomir_version_record target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION" "")
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(file_type VFT_DLL)
        set(extension .dll)
    else()
        set(file_type VFT_APP)
        set(extension .exe)
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
    file(CONFIGURE OUTPUT ${script} CONTENT "#define PELLOMIR_FILE_NAME \"${name}\"
#define PELLOMIR_FILE_FULL_NAME \"${name}${extension}\"
#define PELLOMIR_FILE_DESCRIPTION \"${arg_DESCRIPTION}\"
#define PELLOMIR_FILE_TYPE ${file_type}
#include \"VersionRecord.rc\"
")
    target_sources(${target} PRIVATE ${script})
    target_link_libraries(${target} PRIVATE pellomir_version)
endfunction()
