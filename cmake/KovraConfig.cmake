# Compiler settings shared by every target of the project.
add_library(kovra_config INTERFACE)
target_compile_features(kovra_config INTERFACE cxx_std_20)
target_compile_options(kovra_config INTERFACE -Wall -Wextra)
if(KOVRA_WERROR)
  target_compile_options(kovra_config INTERFACE -Werror)
endif()
target_compile_definitions(kovra_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  KOVRA_VERSION_TEXT="${PROJECT_VERSION}")
if(KOVRA_SANITIZE)
  target_compile_options(kovra_config INTERFACE -fsanitize=${KOVRA_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(kovra_config INTERFACE -fsanitize=${KOVRA_SANITIZE})
endif()
