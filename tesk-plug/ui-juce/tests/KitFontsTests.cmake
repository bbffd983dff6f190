# Two checks of the kit's fonts that need a process of their own.

# Only a Debug build of JUCE has its leak detectors, which count at the end of the program,
# so this check compiles the JUCE modules the kit needs once more, in Debug and unoptimised
# (quick to compile), together with the kit, into one program. It draws text, shuts JUCE down
# and ends with FcFini(): a leak report or any other JUCE assertion fails it, and so does
# fontconfig aborting in FcFini().
add_executable(tesk_ui_kit_shutdown_check
    "${CMAKE_CURRENT_LIST_DIR}/shutdown/KitFontsShutdownCheck.cpp"
    "${TESK_UI_MODULES_DIR}/tesk_ui_kit/tesk_ui_kit.cpp"
    "${TESK_UI_TITLE_FONT_SOURCE}")
target_include_directories(tesk_ui_kit_shutdown_check PRIVATE "${TESK_UI_MODULES_DIR}")
target_link_libraries(tesk_ui_kit_shutdown_check PRIVATE juce::juce_gui_basics PkgConfig::TESK_UI_FONT_LIBRARIES)
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(tesk_ui_kit_shutdown_check PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
# No sanitizers (see TESK_SANITIZERS) and no optimisation; -UNDEBUG undoes the build type's NDEBUG.
set_property(TARGET tesk_ui_kit_shutdown_check PROPERTY COMPILE_OPTIONS -O0 -g0 -UNDEBUG)
set_property(TARGET tesk_ui_kit_shutdown_check PROPERTY LINK_OPTIONS "")
target_compile_definitions(tesk_ui_kit_shutdown_check PRIVATE
    DEBUG=1
    _DEBUG=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
add_test(NAME tesk_ui_kit_shutdown_check
    COMMAND "${TESK_XVFB_RUN}" -a -s "-screen 0 1280x1024x24" "$<TARGET_FILE:tesk_ui_kit_shutdown_check>")
set_tests_properties(tesk_ui_kit_shutdown_check PROPERTIES
    TIMEOUT 120
    RESOURCE_LOCK tesk_xvfb
    FAIL_REGULAR_EXPRESSION "Leaked objects detected;JUCE Assertion failure")

# The kit's fonts where fontconfig lists no fonts at all, as under a host whose own fontconfig
# setup names no font folders; once more with JUCE finding no fonts either.
set(TESK_UI_NO_FONTS_CONF "${CMAKE_CURRENT_LIST_DIR}/nofonts/no-font-folders.conf")
set(TESK_UI_EMPTY_FONT_FOLDER "${CMAKE_CURRENT_BINARY_DIR}/empty-font-folder")
file(MAKE_DIRECTORY "${TESK_UI_EMPTY_FONT_FOLDER}")
tesk_add_ui_test(tesk_ui_kit_no_fonts_tests "${CMAKE_CURRENT_LIST_DIR}/nofonts/NoFontsTest.cpp")
target_link_libraries(tesk_ui_kit_no_fonts_tests PRIVATE tesk_ui_juce PkgConfig::TESK_UI_FONT_LIBRARIES)
set_tests_properties(tesk_ui_kit_no_fonts_tests PROPERTIES
    ENVIRONMENT "FONTCONFIG_FILE=${TESK_UI_NO_FONTS_CONF}")
add_test(NAME tesk_ui_kit_no_fonts_at_all_tests
    COMMAND "${TESK_XVFB_RUN}" -a -s "-screen 0 1280x1024x24" "$<TARGET_FILE:tesk_ui_kit_no_fonts_tests>")
set_tests_properties(tesk_ui_kit_no_fonts_at_all_tests PROPERTIES
    TIMEOUT 300
    RESOURCE_LOCK tesk_xvfb
    ENVIRONMENT "FONTCONFIG_FILE=${TESK_UI_NO_FONTS_CONF};JUCE_FONT_PATH=${TESK_UI_EMPTY_FONT_FOLDER}")
