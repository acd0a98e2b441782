# Every dependency is a Debian package (scripts/setup.sh installs them).
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
# libvterm is only the reference of bench/terminal_feed.cpp, built when it is installed.
pkg_check_modules(VTERM IMPORTED_TARGET vterm)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
pkg_check_modules(VULKAN REQUIRED IMPORTED_TARGET vulkan)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenGL REQUIRED)
find_package(X11 REQUIRED)

# Dear ImGui 1.86 from libimgui-dev: core, backends and the FreeType rasteriser in one archive,
# which needs stb after it on the link line.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
add_library(imgui_pkg INTERFACE)
target_include_directories(imgui_pkg SYSTEM INTERFACE /usr/include/imgui /usr/include/imgui/backends)
target_link_libraries(imgui_pkg INTERFACE /usr/lib/x86_64-linux-gnu/libimgui.a PkgConfig::IMGUI PkgConfig::FREETYPE)

# Standalone asio with C++20 coroutines.
add_library(asio_pkg INTERFACE)
# One coroutine-frame allocation scheme for every file, whatever header comes first.
target_compile_definitions(asio_pkg INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(asio_pkg INTERFACE Threads::Threads)
