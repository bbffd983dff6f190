# The configure-time patching of JUCE's modules (cmake/TeskJucePatches.cmake) on a small module of
# its own in WORK_DIR: a patch that applies gives the patched copy, written once; one that does
# not apply, because the installed file changed under it, stops with the patch's name and the
# file's and leaves the copy as it was.
#
#   cmake -DTESK_SOURCE_DIR=<source> -DWORK_DIR=<scratch folder> -P JucePatchesTest.cmake
#
# Each application runs in a cmake process of its own (this script, given APPLY_MODULE_DIR), so
# that its FATAL_ERROR is seen as a failed process with its message.

cmake_minimum_required(VERSION 3.22)
include("${TESK_SOURCE_DIR}/cmake/TeskJucePatches.cmake")
find_program(patch_program patch REQUIRED)

if(DEFINED APPLY_MODULE_DIR)
    tesk_apply_juce_patches("${APPLY_MODULE_DIR}" "${APPLY_COPY_ROOT}"
        PATCH_PROGRAM "${patch_program}" PATCHES ${APPLY_PATCHES})
    return()
endif()

set(failures 0)
macro(fail message)
    message(SEND_ERROR "${message}")
    math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE "${WORK_DIR}")
set(module_dir "${WORK_DIR}/installed/modules/juce_fake")
set(copy_root "${WORK_DIR}/build/juce-patched")
set(copy_dir "${copy_root}/juce_fake")
set(patch "${WORK_DIR}/juce_fake-answer.patch")

file(WRITE "${module_dir}/juce_fake.cpp" "#include \"native/juce_answer.cpp\"\n")
file(WRITE "${module_dir}/native/juce_answer.cpp" "int answer()\n{\n    return 41;\n}\n")
file(WRITE "${patch}" "Description: the right answer
Forwarded: not-needed
---
--- a/modules/juce_fake/native/juce_answer.cpp
+++ b/modules/juce_fake/native/juce_answer.cpp
@@ -1,4 +1,4 @@
 int answer()
 {
-    return 41;
+    return 42;
 }
")

function(apply_patches result_var output_var)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DTESK_SOURCE_DIR=${TESK_SOURCE_DIR}"
            "-DAPPLY_MODULE_DIR=${module_dir}" "-DAPPLY_COPY_ROOT=${copy_root}"
            "-DAPPLY_PATCHES=${patch}" -P "${CMAKE_CURRENT_LIST_FILE}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# A patch that applies: the copy holds the patched file beside the unchanged one.
apply_patches(result output)
if(NOT (result EQUAL 0))
    fail("the patch did not apply: ${output}")
endif()
file(READ "${copy_dir}/native/juce_answer.cpp" patched)
if(NOT (patched MATCHES "return 42"))
    fail("the copy is not patched: ${patched}")
endif()
if(NOT (EXISTS "${copy_dir}/juce_fake.cpp"))
    fail("the module's unchanged file was not copied")
endif()
if(EXISTS "${copy_root}/.work")
    fail("the scratch folder was left behind")
endif()

# Applied again with nothing changed: no file of the copy is written, so nothing is rebuilt.
file(TIMESTAMP "${copy_dir}/native/juce_answer.cpp" patched_before "%s")
file(TIMESTAMP "${copy_dir}/juce_fake.cpp" unchanged_before "%s")
execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
apply_patches(result output)
if(NOT (result EQUAL 0))
    fail("the second application failed: ${output}")
endif()
file(TIMESTAMP "${copy_dir}/native/juce_answer.cpp" patched_after "%s")
file(TIMESTAMP "${copy_dir}/juce_fake.cpp" unchanged_after "%s")
if(NOT (patched_before EQUAL patched_after))
    fail("the patched file was written again")
endif()
if(NOT (unchanged_before EQUAL unchanged_after))
    fail("the unchanged file was written again")
endif()

# The installed file changes under the patch, as in a Debian update: the application stops and
# names both, and the copy keeps what it had.
file(WRITE "${module_dir}/native/juce_answer.cpp" "int answer()\n{\n    return 40;\n}\n")
apply_patches(result output)
if(result EQUAL 0)
    fail("a patch that does not apply was taken: ${output}")
endif()
# CMake wraps its messages at spaces.
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
string(FIND "${flat}" "JUCE patch ${patch} does not apply to ${module_dir}/native/juce_answer.cpp" named)
if(named EQUAL -1)
    fail("the failure does not name the patch and the file: ${output}")
endif()
file(READ "${copy_dir}/native/juce_answer.cpp" kept)
if(NOT (kept MATCHES "return 42"))
    fail("the failed application changed the copy: ${kept}")
endif()

# A change of a file the patch leaves alone reaches the copy.
file(WRITE "${module_dir}/native/juce_answer.cpp" "int answer()\n{\n    return 41;\n}\n")
file(WRITE "${module_dir}/juce_fake.cpp" "#include \"native/juce_answer.cpp\"\n// updated\n")
apply_patches(result output)
if(NOT (result EQUAL 0))
    fail("the patch did not apply again: ${output}")
endif()
file(READ "${copy_dir}/juce_fake.cpp" unchanged)
if(NOT (unchanged MATCHES "updated"))
    fail("the copy missed an update of the installed module")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) failed")
endif()
message(STATUS "JUCE patches: all checks passed")
