# The build appends the project's module, assets/kestel2.mod, to kestel2.
# kestel2 links again when the module changes, and the module is appended
# after every link. A module that a user appended to the built program is not
# the build's to undo: the step before the link keeps it, says so, and the
# step after puts it back in place of the project's.
set(K2_DEFAULT_MODULE ${CMAKE_SOURCE_DIR}/assets/kestel2.mod)
set(K2_KEPT_MODULE ${CMAKE_BINARY_DIR}/kestel2.kept.mod)
set(K2_APPENDED_STAMP ${CMAKE_BINARY_DIR}/kestel2.appended)
add_dependencies(kestel2 keep-appended-module append-module)
set_property(TARGET kestel2 APPEND PROPERTY LINK_DEPENDS ${K2_DEFAULT_MODULE})
add_custom_command(TARGET kestel2 PRE_LINK
  COMMAND keep-appended-module before $<TARGET_FILE:kestel2> ${K2_DEFAULT_MODULE} ${K2_KEPT_MODULE} ${K2_APPENDED_STAMP}
          $<TARGET_FILE:append-module>
  VERBATIM)
add_custom_command(TARGET kestel2 POST_BUILD
  COMMAND keep-appended-module after $<TARGET_FILE:kestel2> ${K2_DEFAULT_MODULE} ${K2_KEPT_MODULE} ${K2_APPENDED_STAMP}
  COMMENT "Appending the module to kestel2"
  VERBATIM)
