# Sanitizer builds instrument every target of the project.
if(CORVANE_SANITIZE)
  string(REPLACE "," ";" _corvane_sanitizers "${CORVANE_SANITIZE}")
  foreach(_sanitizer IN LISTS _corvane_sanitizers)
    add_compile_options(-fsanitize=${_sanitizer})
    add_link_options(-fsanitize=${_sanitizer})
  endforeach()
  add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(CORVANE_USE_DEEPBIND)
    message(FATAL_ERROR "Sanitizer builds need -DCORVANE_USE_DEEPBIND=OFF")
  endif()
endif()

# Modules are linked with every symbol resolved (-z defs), so that a missing
# one fails the build rather than the MQ process that loads them. clang
# links its sanitizer runtimes into the executable only, leaving the
# modules' references to them for the loader: there the check is off.
set(CORVANE_MODULE_NO_UNDEFINED -Wl,-z,defs)
if(CORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(CORVANE_MODULE_NO_UNDEFINED)
endif()
