# The build appends the project's module to kestel2: assets/kestel2.mod when it
# exists, otherwise a short placeholder written at build time. kestel2 links
# again when the module changes, and the append runs after every link.
file(GLOB K2_PROJECT_MODULE CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/kestel2.mod)
if(K2_PROJECT_MODULE)
  set(K2_DEFAULT_MODULE ${K2_PROJECT_MODULE})
  add_custom_target(k2_default_module)
else()
  set(K2_DEFAULT_MODULE ${CMAKE_BINARY_DIR}/placeholder.mod)
  add_custom_command(OUTPUT ${K2_DEFAULT_MODULE}
    COMMAND make-placeholder-module ${K2_DEFAULT_MODULE}
    DEPENDS make-placeholder-module
    COMMENT "Writing the placeholder module")
  add_custom_target(k2_default_module DEPENDS ${K2_DEFAULT_MODULE})
endif()
add_dependencies(kestel2 k2_default_module append-module)
set_property(TARGET kestel2 APPEND PROPERTY LINK_DEPENDS ${K2_DEFAULT_MODULE})
add_custom_command(TARGET kestel2 POST_BUILD
  COMMAND append-module $<TARGET_FILE:kestel2> ${K2_DEFAULT_MODULE}
  COMMENT "Appending ${K2_DEFAULT_MODULE} to kestel2"
  VERBATIM)
