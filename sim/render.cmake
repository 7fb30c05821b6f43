# The renderer: draws a gauge's draw items onto an RGBA canvas and writes PNG.
# Included by the host's build, which compiles these into avistack_sim with the
# project root on the include path and links AVISTACK_SIM_RENDER_LIBRARIES.
list(APPEND AVISTACK_SIM_RENDER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/font_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_file.cpp)

if(WIN32)
  # SSE2 floats like the native build, so that the glyph rasterizer gives the same
  # pixels in the Windows host as in the native one.
  set_source_files_properties(
    ${CMAKE_CURRENT_LIST_DIR}/render.cpp ${CMAKE_CURRENT_LIST_DIR}/png.cpp
    PROPERTIES COMPILE_OPTIONS "-msse2;-mfpmath=sse")
endif()

# Deflate for the PNG encoder: libdeflate natively; the Windows host links the
# MinGW zlib statically, as Debian has no MinGW libdeflate.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  find_package(ZLIB)
  if(NOT ZLIB_FOUND)
    message(FATAL_ERROR "the MinGW zlib is missing: tools/ensure-deps.sh installs libz-mingw-w64-dev")
  endif()
  set(AVISTACK_SIM_RENDER_LIBRARIES ZLIB::ZLIB)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBDEFLATE IMPORTED_TARGET libdeflate)
  if(NOT LIBDEFLATE_FOUND)
    message(FATAL_ERROR "libdeflate is missing: tools/ensure-deps.sh installs libdeflate-dev")
  endif()
  set(AVISTACK_SIM_RENDER_LIBRARIES PkgConfig::LIBDEFLATE)
endif()

# The stand-in faces (Debian's fonts-dseg) and their licence go into a fonts
# folder beside the host program, where it looks for them on every build.
set(AVISTACK_FONT_SOURCE_DIR /usr/share/fonts/truetype/dseg CACHE PATH "where the DSEG fonts are installed")
set(AVISTACK_FONT_LICENSE /usr/share/doc/fonts-dseg/copyright CACHE FILEPATH "the DSEG fonts' licence")
set(AVISTACK_FONT_DIR ${CMAKE_BINARY_DIR}/sim/fonts)
foreach(face DSEG7Classic-Bold.ttf DSEG14Classic-Bold.ttf)
  if(NOT EXISTS ${AVISTACK_FONT_SOURCE_DIR}/${face})
    message(FATAL_ERROR "${AVISTACK_FONT_SOURCE_DIR}/${face} is missing: tools/ensure-deps.sh installs fonts-dseg")
  endif()
  configure_file(${AVISTACK_FONT_SOURCE_DIR}/${face} ${AVISTACK_FONT_DIR}/${face} COPYONLY)
endforeach()
configure_file(${AVISTACK_FONT_LICENSE} ${AVISTACK_FONT_DIR}/LICENSE-DSEG.txt COPYONLY)
