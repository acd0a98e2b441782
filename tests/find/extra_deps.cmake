# The find bar's tests drive it inside the terminal view.
target_link_libraries(test_find PRIVATE tav_terminal)
