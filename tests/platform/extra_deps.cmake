# The dialog tests open a GLFW window beside the GTK dialog, as the program does.
target_link_libraries(test_platform PRIVATE PkgConfig::GLFW)
