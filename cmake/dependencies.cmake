# Every outside library, found once; our own targets link them PRIVATE.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(msgpack 4 CONFIG REQUIRED)
find_package(nlohmann_json 3 CONFIG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
# The room service's metrics; its config also finds civetweb, through which the health check is served.
find_package(prometheus-cpp CONFIG REQUIRED)

# Recast/Detour ship neither a CMake config nor a .pc file.
find_path(RECAST_INCLUDE_DIR Recast.h PATH_SUFFIXES recastnavigation REQUIRED)
find_library(RECAST_LIB Recast REQUIRED)
find_library(DETOUR_LIB Detour REQUIRED)
add_library(recast_detour INTERFACE)
target_include_directories(recast_detour SYSTEM INTERFACE ${RECAST_INCLUDE_DIR})
target_link_libraries(recast_detour INTERFACE ${DETOUR_LIB} ${RECAST_LIB})

add_library(msgpack_noboost INTERFACE)
target_link_libraries(msgpack_noboost INTERFACE msgpackc-cxx)
target_compile_definitions(msgpack_noboost INTERFACE MSGPACK_NO_BOOST)

if(ARENA_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(ARENA_BENCH)
    find_package(benchmark REQUIRED)
endif()
