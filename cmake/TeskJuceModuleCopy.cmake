# tesk_build_juce_module_from_copy(<module> <copies>): builds JUCE's <module> from unchanged
# copies of its unity sources (<module>.cpp, and <module>.mm on Apple, which includes it) in the
# folder <copies>, beside the patched files that they are to include instead of the package's.
# A quoted include looks in the including file's own folder first, so an include path alone
# could not replace a file of the module.
function(tesk_build_juce_module_from_copy module copies)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set(module_dir "")
    foreach(source IN LISTS sources)
        if(source MATCHES "^(.*)/${module}\\.(cpp|mm)$")
            set(module_dir "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(NOT module_dir)
        message(FATAL_ERROR "JUCE's ${module} target lists no unity source to replace")
    endif()

    list(TRANSFORM sources REPLACE "^.*/${module}\\.(cpp|mm)$" "${copies}/${module}.\\1")
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "${sources}")

    # Every other quoted include of the copies is found in the package's module folder. Quoted
    # includes only: a module folder may have a subfolder named like a standard header (juce_core
    # has <memory>). Source properties belong to a directory, and each directory with a target
    # that compiles the module needs them, so they are set in all of them once all are known.
    cmake_language(EVAL CODE "
        cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL tesk_find_juce_module_from
            \"${CMAKE_SOURCE_DIR}\" \"${copies}/${module}\" \"${module_dir}\")")
endfunction()

function(tesk_find_juce_module_from directory copy_stem module_dir)
    set_source_files_properties("${copy_stem}.cpp" "${copy_stem}.mm"
        DIRECTORY "${directory}"
        PROPERTIES COMPILE_OPTIONS "-iquote;${module_dir}")
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tesk_find_juce_module_from("${subdirectory}" "${copy_stem}" "${module_dir}")
    endforeach()
endfunction()
