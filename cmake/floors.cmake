# The floors of the code, one library each (static, or shared with KORVEL_SHARED_FLOORS), in the
# order of KORVEL_FLOORS. A floor's
# files may include their own folder and the floors it uses, which must lie below it, and
# nothing else: each floor's include path is a folder of its own in the build tree holding one
# link to its source folder, and a floor gets the paths of just the floors it links, so a wrong
# include fails to compile.

# korvel_floor(<folder> [USES <floors below>...] SOURCES <files>...): the library korvel_<folder
# with _ for />.
function(korvel_floor folder)
  cmake_parse_arguments(PARSE_ARGV 1 F "" "" "USES;SOURCES")
  string(REPLACE "/" "_" id "${folder}")
  set(target "korvel_${id}")
  add_library(${target} ${KORVEL_FLOOR_LIBRARY_TYPE} ${F_SOURCES})
  # No <target>_EXPORTS definition: nothing reads it, and without it a floor compiles alike shared
  # or static, so either build's objects serve the other from the compiler cache.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  korvel_include_tree(${target} "${folder}")
  target_link_libraries(${target} PUBLIC korvel_usage)
  foreach(used IN LISTS F_USES)
    string(REPLACE "/" "_" used_id "${used}")
    if(NOT TARGET korvel_${used_id})
      message(FATAL_ERROR "${folder} uses ${used}, which is not a floor below it")
    endif()
    target_link_libraries(${target} PUBLIC korvel_${used_id})
  endforeach()
  if(folder STREQUAL "base")
    target_precompile_headers(${target} PRIVATE ${KORVEL_PRECOMPILED_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM korvel_base)
  endif()
  # Fit planning and the landmark engine compare computed edges exactly: no fused multiply-adds, so
  # every build rounds each product and sum alike.
  if(folder MATCHES "^overlay/(fit|landmarks)$")
    target_compile_options(${target} PRIVATE -ffp-contract=off)
  endif()
  set_property(GLOBAL APPEND PROPERTY KORVEL_FLOOR_TARGETS ${target})
endfunction()

# Makes <build>/include/<target>/<folder> a link to src/<folder> and puts it on the target's
# public include path.
function(korvel_include_tree target)
  set(tree "${CMAKE_BINARY_DIR}/include/${target}")
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent "${tree}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${KORVEL_SOURCE_ROOT}/${folder}" "${tree}/${folder}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC "${tree}")
endfunction()
