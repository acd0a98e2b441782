# The real-session test runs the connection's session task through the SSH tests' harness and
# draws the view with ImGui's OpenGL renderer in a hidden window.
target_sources(test_terminal PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ssh/harness.cpp)
target_include_directories(test_terminal PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ssh)
target_link_libraries(test_terminal PRIVATE tav_ssh PkgConfig::GLFW OpenGL::GL)
