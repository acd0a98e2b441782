# AddressSanitizer and UBSan for every target, and the dlclose no-op (cmake/keep_loaded.c)
# linked into every executable so that the leak report at exit can name each library.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)

add_library(tav_keep_loaded OBJECT ${CMAKE_CURRENT_LIST_DIR}/keep_loaded.c)

function(tav_keep_loaded_in_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE $<TARGET_OBJECTS:tav_keep_loaded>)
      # The libraries that call dlclose are loaded at run time, so export it explicitly.
      target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tav_keep_loaded_in_executables(${sub})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tav_keep_loaded_in_executables ${CMAKE_SOURCE_DIR})
