# The Files session test drops files through the window's own GLFW callbacks.
target_link_libraries(test_app PRIVATE tav_main)
