# Compile and link options from `dpkg-buildflags` with every hardening feature
# on, run in the source folder so that its -ffile-prefix-map maps that folder
# to ".". Only the hardening and file-name options are taken: optimisation and
# debug levels stay the build type's.
find_program(ROZPAKUJ_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(rozpakuj_distribution_flags variable out)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${ROZPAKUJ_DPKG_BUILDFLAGS} --get ${variable}
        WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g[0-9]?)$")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

rozpakuj_distribution_flags(CPPFLAGS rozpakuj_cppflags)
rozpakuj_distribution_flags(CFLAGS rozpakuj_cflags)
rozpakuj_distribution_flags(CXXFLAGS rozpakuj_cxxflags)
rozpakuj_distribution_flags(LDFLAGS rozpakuj_ldflags)

add_compile_options(${rozpakuj_cppflags}
    "$<$<COMPILE_LANGUAGE:C>:${rozpakuj_cflags}>"
    "$<$<COMPILE_LANGUAGE:CXX>:${rozpakuj_cxxflags}>")
add_link_options(${rozpakuj_ldflags})
# Position-independent executables, as the distribution's compiler makes them
# by default.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# The compiler names each file relative to its folder of work, the build
# folder, which the map above turns into "./build": debuggers would read
# "./build/./app/Program.cpp", a file that is not there. The build folder maps
# to "." instead, so every name reads from the source tree's root:
# "./app/Program.cpp", a file made in the build folder "./build/app/..."; a
# compiler launcher that hands sources over relative to the build folder
# (ccache's base_dir: "../app/Program.cpp") gets them mapped back. The last
# map that fits wins. (An empty map would do for the compiler, but the
# assembler puts the absolute folder back into the line table.)
file(RELATIVE_PATH rozpakuj_build_from_source ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
file(RELATIVE_PATH rozpakuj_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" rozpakuj_source_from_build "${rozpakuj_source_from_build}")
add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=./${rozpakuj_build_from_source}/)
if(rozpakuj_source_from_build)
    add_compile_options(-ffile-prefix-map=${rozpakuj_source_from_build}/=./)
endif()
