# Tests of views: each executable paints components into images, probes their pixels and
# drives their handlers directly. JUCE's windowing needs an X display even when nothing is
# shown, so CTest runs every such executable whole under its own Xvfb server.

find_program(TESK_XVFB_RUN xvfb-run REQUIRED)

# The main of every test executable that runs JUCE's message thread: a private HOME and
# JUCE's GUI initialised around the whole run.
find_package(X11 REQUIRED)
add_library(tesk_gui_test_main STATIC
    "${CMAKE_CURRENT_LIST_DIR}/support/GuiTestMain.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/support/WindowManagerAtoms.cpp")
target_link_libraries(tesk_gui_test_main PUBLIC tesk_juce GTest::gtest PRIVATE X11::X11)

add_library(tesk_ui_test_support STATIC "${CMAKE_CURRENT_LIST_DIR}/support/UiTestSupport.cpp")
target_include_directories(tesk_ui_test_support PUBLIC "${CMAKE_CURRENT_LIST_DIR}/support")
target_link_libraries(tesk_ui_test_support PUBLIC tesk_gui_test_main tesk_juce GTest::gtest)
# Snapshots land in the top build folder, where a person reviews them.
target_compile_definitions(tesk_ui_test_support PRIVATE
    TESK_UI_SNAPSHOT_DIR="${CMAKE_BINARY_DIR}/ui-snapshots")

# tesk_add_ui_test(<name> <sources>...): an executable of view tests with the shared main,
# registered with CTest as one test run under `xvfb-run -a`. Link further libraries with
# target_link_libraries(<name> PRIVATE ...).
function(tesk_add_ui_test name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE tesk_ui_test_support)
    add_test(NAME ${name}
        COMMAND "${TESK_XVFB_RUN}" -a -s "-screen 0 1280x1024x24" "$<TARGET_FILE:${name}>")
    # Two `xvfb-run -a` started at the same moment can pick the same display number.
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 RESOURCE_LOCK tesk_xvfb)
endfunction()
