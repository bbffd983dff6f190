# JUCE's core module is built with the project's patched copy of its POSIX code
# (third_party/juce-core/native/juce_posix_SharedCode.h; its header lists what was changed
# and why). Turn the option off to build with the installed JUCE package's file instead.

option(TESK_PATCHED_JUCE_CORE "Build JUCE's core module with the project's patched POSIX code" ON)

if(TESK_PATCHED_JUCE_CORE)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "third_party/juce-core is a patched copy of JUCE 7.0.5's POSIX code; "
                            "JUCE ${JUCE_VERSION} needs a fresh copy, or -DTESK_PATCHED_JUCE_CORE=OFF")
    endif()

    # The module's unity source (juce_core.mm on Apple, which includes juce_core.cpp) is built
    # from unchanged copies beside the patched file: its quoted include of
    # native/juce_posix_SharedCode.h looks in its own folder first, so an include path alone
    # could not replace it.
    set(tesk_juce_core_copies "${CMAKE_SOURCE_DIR}/third_party/juce-core")
    get_target_property(tesk_juce_core_sources juce_core INTERFACE_SOURCES)
    set(tesk_juce_core_module_dir "")
    foreach(source IN LISTS tesk_juce_core_sources)
        if(source MATCHES "^(.*)/juce_core\\.(cpp|mm)$")
            set(tesk_juce_core_module_dir "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT tesk_juce_core_module_dir)
        message(FATAL_ERROR "JUCE's juce_core target lists no unity source to replace")
    endif()

    list(TRANSFORM tesk_juce_core_sources
        REPLACE "^.*/juce_core\\.(cpp|mm)$" "${tesk_juce_core_copies}/juce_core.\\1")
    set_target_properties(juce_core PROPERTIES INTERFACE_SOURCES "${tesk_juce_core_sources}")

    # Every other quoted include of the copies is found in the package's module folder. Quoted
    # includes only: the folder has a subfolder named like the standard header <memory>.
    # Source properties belong to a directory, and each directory with a target that compiles
    # JUCE's core module needs them, so they are set in all of them once all are known.
    function(tesk_find_juce_core_module_from directory copies module_dir)
        set_source_files_properties("${copies}/juce_core.cpp" "${copies}/juce_core.mm"
            DIRECTORY "${directory}"
            PROPERTIES COMPILE_OPTIONS "-iquote;${module_dir}")
        get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            tesk_find_juce_core_module_from("${subdirectory}" "${copies}" "${module_dir}")
        endforeach()
    endfunction()
    cmake_language(EVAL CODE "
        cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL tesk_find_juce_core_module_from
            \"${CMAKE_SOURCE_DIR}\" \"${tesk_juce_core_copies}\" \"${tesk_juce_core_module_dir}\")")
endif()
