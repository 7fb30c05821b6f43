# The renderer: draws a gauge's draw items onto an RGBA canvas and writes PNG.
# Included by the host's build, which compiles these into avistack_sim with the
# project root on the include path.
list(APPEND AVISTACK_SIM_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp)

if(WIN32)
  # SSE2 floats like the native build, so that the glyph rasterizer gives the same
  # pixels in the Windows host as in the native one.
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/render.cpp ${CMAKE_CURRENT_LIST_DIR}/png.cpp
    PROPERTIES COMPILE_OPTIONS "-msse2;-mfpmath=sse")
endif()
