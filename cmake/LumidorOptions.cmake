# One interface target that every Lumidor target links: language level, warnings, the Qt
# safety macros and the sanitizers of this build.
add_library(lumidor_options INTERFACE)
target_compile_features(lumidor_options INTERFACE cxx_std_20)
target_compile_options(lumidor_options INTERFACE -Wall -Wextra -Wpedantic)
if(LUMIDOR_WERROR)
  target_compile_options(lumidor_options INTERFACE -Werror)
endif()
target_compile_definitions(lumidor_options INTERFACE
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  LUMIDOR_VERSION="${PROJECT_VERSION}")

if(LUMIDOR_SANITIZE)
  string(REPLACE ";" "," _lumidor_san "${LUMIDOR_SANITIZE}")
  target_compile_options(lumidor_options INTERFACE -fsanitize=${_lumidor_san} -fno-omit-frame-pointer -g)
  # Every test program carries the whole library's debug information: compressed, a build
  # folder takes about half the disk, and the sanitizers' symbolizer reads it as it is.
  target_link_options(lumidor_options INTERFACE -fsanitize=${_lumidor_san}
                      -Wl,--compress-debug-sections=zlib)
  if("undefined" IN_LIST LUMIDOR_SANITIZE)
    target_compile_options(lumidor_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
  if("address" IN_LIST LUMIDOR_SANITIZE OR "thread" IN_LIST LUMIDOR_SANITIZE)
    # The runtime's own defaults, in every program (the source says why).
    target_sources(lumidor_options INTERFACE
      $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp>)
  endif()
endif()

# Fuzz builds: clang only; every library gets coverage instrumentation and AddressSanitizer, the
# fuzz targets themselves link libFuzzer (fuzz/CMakeLists.txt).
if(LUMIDOR_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LUMIDOR_BUILD_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  target_compile_options(lumidor_options INTERFACE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -g)
  target_link_options(lumidor_options INTERFACE -fsanitize=address)
endif()
