# Copies the project's assets and the Inter font files into the build tree's assets folder.
set(KORVEL_INTER_DIR "/usr/share/fonts/opentype/inter" CACHE PATH "Where the Inter font files are installed")
file(GLOB KORVEL_INTER_FONTS "${KORVEL_INTER_DIR}/Inter-*.otf")
if(NOT KORVEL_INTER_FONTS)
  message(FATAL_ERROR "Inter fonts not found in ${KORVEL_INTER_DIR}; run scripts/install-deps")
endif()

file(GLOB_RECURSE KORVEL_SOURCE_ASSETS CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/assets" "${CMAKE_SOURCE_DIR}/assets/*")
set(KORVEL_ASSET_OUTPUTS)
foreach(asset IN LISTS KORVEL_SOURCE_ASSETS)
  set(out "${KORVEL_ASSETS_DIR}/${asset}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_SOURCE_DIR}/assets/${asset}" "${out}"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/${asset}" VERBATIM)
  list(APPEND KORVEL_ASSET_OUTPUTS "${out}")
endforeach()
foreach(font IN LISTS KORVEL_INTER_FONTS)
  get_filename_component(name "${font}" NAME)
  set(out "${KORVEL_ASSETS_DIR}/fonts/${name}")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${font}" "${out}"
    DEPENDS "${font}" VERBATIM)
  list(APPEND KORVEL_ASSET_OUTPUTS "${out}")
endforeach()
add_custom_target(korvel_assets ALL DEPENDS ${KORVEL_ASSET_OUTPUTS})
