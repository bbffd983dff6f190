# The plug-in's own code, compiled once for both editions and the tests.
# The only per-edition source is Source/Edition.cpp, compiled into each edition.

file(GLOB SHAPER_CORE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_SOURCE_DIR}/Source/dsp/*.cpp"
    "${CMAKE_SOURCE_DIR}/Source/ui/*.cpp")
list(FILTER SHAPER_CORE_SOURCES EXCLUDE REGEX "/Source/Edition\\.cpp$")

add_library(shaper_core STATIC ${SHAPER_CORE_SOURCES})

target_include_directories(shaper_core PUBLIC "${CMAKE_SOURCE_DIR}/Source")

target_link_libraries(shaper_core
    PUBLIC
        tesk_juce
        tesk_ui_juce
        tesk_db
        tesk_net)

target_compile_definitions(shaper_core
    PUBLIC
        TESK_SHAPER_VERSION_STRING="2026.09.170")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(shaper_core PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
endif()

set_target_properties(shaper_core PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
