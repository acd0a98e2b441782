# The sshd tests drive the real session task through the SSH tests' harness.
target_sources(test_sftp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ssh/harness.cpp)
target_include_directories(test_sftp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ssh)
