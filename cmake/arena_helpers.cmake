# arena_library(NAME DIR ...): a static library of every .cpp directly in DIR.
function(arena_library name dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    add_library(${name} STATIC ${sources})
endfunction()

# arena_test_dir(DIR LABEL LIBS...): one test program of every *_test.cpp in DIR, registered with CTest.
function(arena_test_dir dir label)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
    if(NOT sources)
        return()
    endif()
    string(REPLACE "/" "_" name "${dir}")
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${label}
        ENVIRONMENT "ARENA_ASSETS=${PROJECT_SOURCE_DIR}/assets"
        DISCOVERY_TIMEOUT 60)
endfunction()
