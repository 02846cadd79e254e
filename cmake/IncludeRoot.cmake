# rozpakuj_include_root(<target> <folder>): the users of <target> include its
# headers as "<folder>/<Header>.h", and through it no other folder's. Each
# library gets an include folder of its own in the build tree holding one
# forwarding header per header it lists, so a room reaches exactly the headers
# of the libraries on its link line, and the compiler refuses any other.
function(rozpakuj_include_root target folder)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.h$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE header)
        cmake_path(GET header FILENAME name)
        # Rewritten only when its text changes, so a new configure rebuilds nothing.
        file(CONFIGURE OUTPUT ${root}/${folder}/${name}
            CONTENT "#include \"${header}\"\n")
    endforeach()
    target_include_directories(${target} PUBLIC ${root})
endfunction()
