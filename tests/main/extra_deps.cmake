# The window tests start the built program and talk to the X server themselves.
add_dependencies(test_main tavorine)
target_compile_definitions(test_main PRIVATE TAVORINE_EXE="$<TARGET_FILE:tavorine>")
target_link_libraries(test_main PRIVATE X11::X11)
