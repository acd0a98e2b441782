# The fuzz build (scripts/fuzz.sh): clang with libFuzzer, AddressSanitizer and UBSan. Every
# library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAVORINE_FUZZ needs clang (scripts/fuzz.sh uses clang++-16)")
endif()
if(TAVORINE_SANITIZE)
  message(FATAL_ERROR "TAVORINE_FUZZ brings its own sanitizers; leave TAVORINE_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
# libstdc++ 12 offers std::expected only to compilers announcing C++20 concepts, which
# clang 16 implements but announces with an older value.
add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined)
# This asio looks for clang's old experimental coroutines; clang 16 has the standard ones.
add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
