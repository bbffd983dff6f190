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

# The maker's addresses are the builder's to choose; the defaults are placeholders.
set(TESK_UPDATE_SERVICE_URL "https://teskworks.example" CACHE STRING
    "HTTPS base address of the update service (the check asks <base>/api/versions/<product>/<version>)")
set(TESK_SUPPORT_PAGE_URL "https://teskworks.example/support" CACHE STRING
    "The maker's support page, opened from the settings panel")
foreach(address IN ITEMS TESK_UPDATE_SERVICE_URL TESK_SUPPORT_PAGE_URL)
    if(NOT ${address} MATCHES "^https://[^\"\\ ]+$")
        message(FATAL_ERROR "${address} must be an https:// address without quotes, backslashes or spaces")
    endif()
endforeach()

target_compile_definitions(shaper_core
    PUBLIC
        TESK_SHAPER_VERSION_STRING="2026.09.170"
        TESK_UPDATE_SERVICE_URL="${TESK_UPDATE_SERVICE_URL}"
        TESK_SUPPORT_PAGE_URL="${TESK_SUPPORT_PAGE_URL}")

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(shaper_core PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
    # Nothing here reads errno after a maths call or traps on floating-point exceptions;
    # without both promises the compiler keeps the engine's per-sample loops scalar (a
    # select between two computed values, a square root). Neither changes a result.
    target_compile_options(shaper_core PRIVATE -fno-math-errno -fno-trapping-math)
endif()

set_target_properties(shaper_core PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)
