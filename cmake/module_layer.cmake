# One layer of the gauge module: a library with the module's compile options,
# built to be linked into the shared library (position-independent, hidden
# symbols, no exceptions or run-time type information, SSE2 doubles like the
# native build: x86-64 has them from the start, i686 needs the flags).
function(avistack_module_layer target)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
  set_target_properties(
    ${target}
    PROPERTIES POSITION_INDEPENDENT_CODE ON
               CXX_VISIBILITY_PRESET hidden
               VISIBILITY_INLINES_HIDDEN ON)
endfunction()
