# JUCE's modules are built from Debian's juce-modules-source, and where the project changes one of
# their files it carries the change as a patch in patches/juce/ (patches/juce/README.md lists
# them). A patched module is built from a copy in the build tree, made at configure time: the
# installed module with its patches applied. A patch that no longer applies, as after a Debian
# update of the file under it, stops the configure with the patch's name and the file's.
#
#   tesk_build_juce_module_patched(<target> <module> PATCHES <patch>...)
#
# <target> is the JUCE target whose sources are the module's (juce_core, or a plug-in format's
# wrapper such as juce_audio_plugin_client_LV2); <module> is the folder they are in. The patches'
# paths start with a/modules/<module>/ as in JUCE's source tree, so that each also applies there
# with `patch -p1`.

include_guard(GLOBAL)

# Copies the installed module <module_dir> to <copy_root>/<module> and applies <patches> there,
# in their order. Files the patches leave alone keep the installed file's timestamp and are
# copied only when it changed; patched ones are written only when their result differs. So a
# configure that changes nothing rebuilds nothing. Works in script mode as well (cmake -P).
function(tesk_apply_juce_patches module_dir copy_root)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "PATCH_PROGRAM" "PATCHES")
    get_filename_component(module "${module_dir}" NAME)
    set(copy_dir "${copy_root}/${module}")
    set(work_root "${copy_root}/.work")
    set(work_dir "${work_root}/${module}")

    set(patched_files "")
    foreach(patch IN LISTS arg_PATCHES)
        tesk_juce_patch_targets("${patch}" "${module}" files)
        foreach(file IN LISTS files)
            if(NOT EXISTS "${module_dir}/${file}")
                message(FATAL_ERROR "JUCE patch ${patch} changes ${module_dir}/${file}, which the "
                                    "installed JUCE does not have")
            endif()
        endforeach()
        list(APPEND patched_files ${files})
    endforeach()
    list(REMOVE_DUPLICATES patched_files)

    # The originals of the patched files, patched in a scratch folder first: a patch that fails
    # leaves the copy as it was.
    file(REMOVE_RECURSE "${work_dir}")
    foreach(file IN LISTS patched_files)
        get_filename_component(folder "${work_dir}/${file}" DIRECTORY)
        file(COPY "${module_dir}/${file}" DESTINATION "${folder}")
    endforeach()

    foreach(patch IN LISTS arg_PATCHES)
        # Without fuzz: a patch whose context lines changed is one to look at again, not to apply.
        set(patch_command "${arg_PATCH_PROGRAM}" -p2 --batch --forward --fuzz=0
            --no-backup-if-mismatch --reject-file=- -d "${work_root}" -i "${patch}")
        execute_process(COMMAND ${patch_command} --dry-run
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            tesk_juce_patch_targets("${patch}" "${module}" files)
            list(TRANSFORM files PREPEND "${module_dir}/")
            list(JOIN files ", " files)
            message(FATAL_ERROR "JUCE patch ${patch} does not apply to ${files} "
                                "(the installed JUCE changed under it: refresh the patch, or turn "
                                "its CMake option off to build with the installed file). "
                                "patch said:\n${output}")
        endif()
        execute_process(COMMAND ${patch_command}
            RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "JUCE patch ${patch} failed on ${module_dir}: ${output}")
        endif()
    endforeach()

    # The copy, without the patched files: file(COPY) keeps each file's timestamp and skips one
    # whose copy has the same, so an unchanged file is never written again. The same timestamp
    # also keeps a header that is included both from the copy and from the installed module one
    # file for GCC's #pragma once.
    set(excluded "")
    foreach(file IN LISTS patched_files)
        string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" file_regex "${file}")
        list(APPEND excluded REGEX "^${module_dir}/${file_regex}$" EXCLUDE)
    endforeach()
    file(COPY "${module_dir}" DESTINATION "${copy_root}" ${excluded})

    foreach(file IN LISTS patched_files)
        file(COPY_FILE "${work_dir}/${file}" "${copy_dir}/${file}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${work_root}")

    # A file that the installed module no longer has goes from the copy too.
    file(GLOB_RECURSE installed LIST_DIRECTORIES FALSE RELATIVE "${module_dir}" "${module_dir}/*")
    file(GLOB_RECURSE copied LIST_DIRECTORIES FALSE RELATIVE "${copy_dir}" "${copy_dir}/*")
    list(REMOVE_ITEM copied ${installed})
    list(TRANSFORM copied PREPEND "${copy_dir}/")
    if(copied)
        file(REMOVE ${copied})
    endif()
endfunction()

# The files of <module> that <patch> changes, relative to the module's folder, from its
# "+++ b/modules/<module>/..." lines. A patch that names a file outside the module is an error.
function(tesk_juce_patch_targets patch module out_var)
    if(NOT EXISTS "${patch}")
        message(FATAL_ERROR "JUCE patch ${patch} does not exist")
    endif()
    file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ ")
    set(files "")
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ ([^\t\r]*).*$" "\\1" path "${target}")
        if(NOT path MATCHES "^[^/]+/modules/${module}/(.+)$")
            message(FATAL_ERROR "JUCE patch ${patch} changes ${path}, which is not in "
                                "modules/${module}/")
        endif()
        list(APPEND files "${CMAKE_MATCH_1}")
    endforeach()
    if(NOT files)
        message(FATAL_ERROR "JUCE patch ${patch} changes no file")
    endif()
    set(${out_var} "${files}" PARENT_SCOPE)
endfunction()

function(tesk_build_juce_module_patched target module)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PATCHES")
    find_program(TESK_PATCH_PROGRAM patch)
    if(NOT TESK_PATCH_PROGRAM)
        message(FATAL_ERROR "JUCE's patched modules need the patch tool (Debian package patch; "
                            "scripts/install-dependencies.sh build installs it)")
    endif()

    get_target_property(sources ${target} INTERFACE_SOURCES)
    set(module_dir "")
    foreach(source IN LISTS sources)
        if(source MATCHES "^(.*/${module})/[^/]+$")
            set(module_dir "${CMAKE_MATCH_1}")
            break()
        endif()
    endforeach()
    if(NOT module_dir)
        message(FATAL_ERROR "JUCE's ${target} target lists no source of its module ${module}")
    endif()

    set(copy_root "${CMAKE_BINARY_DIR}/juce-patched")
    tesk_apply_juce_patches("${module_dir}" "${copy_root}"
        PATCH_PROGRAM "${TESK_PATCH_PROGRAM}" PATCHES ${arg_PATCHES})

    # The sources the module's target compiles, from the copy.
    string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" module_dir_regex "${module_dir}")
    list(TRANSFORM sources REPLACE "^${module_dir_regex}/" "${copy_root}/${module}/")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")

    # Configure again when a patch changes, or any file of the installed module: the build reads
    # the copy, which must follow a Debian update of a file the patches leave alone as well.
    file(GLOB_RECURSE installed LIST_DIRECTORIES FALSE "${module_dir}/*")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${arg_PATCHES} ${installed})
endfunction()
