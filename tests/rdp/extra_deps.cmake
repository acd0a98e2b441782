#The RDP tab tests run headless frames of the whole application.
target_link_libraries(test_rdp PRIVATE tav_app)
