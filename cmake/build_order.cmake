# Build order helpers.
#
# avistack_link_after(TARGET PROGRAM...): TARGET is linked only once each
# PROGRAM (a target that makes a file) is built, so that building TARGET
# builds them, while TARGET's own sources compile at once. add_dependencies
# would hold back every object file of TARGET until the programs were linked.
function(avistack_link_after target)
  foreach(program IN LISTS ARGN)
    set_property(
      TARGET ${target}
      APPEND
      PROPERTY LINK_DEPENDS $<TARGET_FILE:${program}>)
  endforeach()
endfunction()

# avistack_precompile_web_headers(TARGET): the web server's and the JSON
# library's headers, the bulk of what the bench's sources parse, compiled once
# for all of TARGET's sources.
function(avistack_precompile_web_headers target)
  target_precompile_headers(${target} PRIVATE <httplib.h> <nlohmann/json.hpp>)
endfunction()
