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
  target_link_options(lumidor_options INTERFACE -fsanitize=${_lumidor_san})
  if("undefined" IN_LIST LUMIDOR_SANITIZE)
    target_compile_options(lumidor_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()
