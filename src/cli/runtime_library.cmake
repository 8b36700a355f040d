# The runtime library of standalone executables, built beside the morlac
# binary:
#   libmorlac_rt.a  one archive holding everything the morlac binary links
#                   (the driver without its main, the machine, the built-ins,
#                   the static third-party archives) plus the embedded-program
#                   entry point, morlac_run_embedded;
#   morlac_rt.link  the further link arguments, one per line (system and
#                   shared libraries, the link options morlac itself uses).
# `morlac build` links its launcher against these two files and needs no
# header and no source tree. Included from src/cli/CMakeLists.txt after the
# morlac target is defined: it follows that target's sources and libraries.

# The driver's objects (morlac_driver, one of morlac's libraries) come in
# through the link libraries, compiled once for both.
add_library(morlac_embedded STATIC embedded.cpp)
target_include_directories(morlac_embedded PRIVATE ${PROJECT_SOURCE_DIR}/src)
get_target_property(_morlac_rt_libraries morlac LINK_LIBRARIES)
target_link_libraries(morlac_embedded PRIVATE ${_morlac_rt_libraries})

# Walks the link closure of the libraries: static archives go into the one
# archive (targets by their file, imported or found ones by path), the rest
# becomes link arguments. Each item is visited once.
set_property(GLOBAL PROPERTY MORLAC_RT_ARCHIVES "$<TARGET_FILE:morlac_embedded>")
set_property(GLOBAL PROPERTY MORLAC_RT_LINK_ARGS "")
set_property(GLOBAL PROPERTY MORLAC_RT_SEEN "")
function(_morlac_rt_walk item)
  if(item MATCHES "^\\$<LINK_ONLY:(.*)>$")
    set(item "${CMAKE_MATCH_1}")
  endif()
  get_property(_seen GLOBAL PROPERTY MORLAC_RT_SEEN)
  if(item STREQUAL "" OR item IN_LIST _seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY MORLAC_RT_SEEN "${item}")
  if(TARGET "${item}")
    get_target_property(_aliased "${item}" ALIASED_TARGET)
    if(_aliased)
      set(item "${_aliased}")
    endif()
    get_target_property(_type "${item}" TYPE)
    get_target_property(_imported "${item}" IMPORTED)
    if(_type STREQUAL "STATIC_LIBRARY" AND NOT _imported)
      set_property(GLOBAL APPEND PROPERTY MORLAC_RT_ARCHIVES "$<TARGET_FILE:${item}>")
    elseif(_type STREQUAL "STATIC_LIBRARY" OR _type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "UNKNOWN_LIBRARY")
      set(_location "")
      foreach(_property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_NOCONFIG IMPORTED_LOCATION)
        get_target_property(_found "${item}" ${_property})
        if(_found AND NOT _location)
          set(_location "${_found}")
        endif()
      endforeach()
      if(_location MATCHES "\\.a$")
        set_property(GLOBAL APPEND PROPERTY MORLAC_RT_ARCHIVES "${_location}")
      elseif(_location)
        set_property(GLOBAL APPEND PROPERTY MORLAC_RT_LINK_ARGS "${_location}")
      endif()
    endif()
    get_target_property(_interface "${item}" INTERFACE_LINK_LIBRARIES)
    if(_interface)
      foreach(_dependency IN LISTS _interface)
        _morlac_rt_walk("${_dependency}")
      endforeach()
    endif()
  elseif(item MATCHES "\\.a$")
    set_property(GLOBAL APPEND PROPERTY MORLAC_RT_ARCHIVES "${item}")
  elseif(item MATCHES "^-" OR IS_ABSOLUTE "${item}" OR item MATCHES "^\\$<")
    set_property(GLOBAL APPEND PROPERTY MORLAC_RT_LINK_ARGS "${item}")
  else()
    set_property(GLOBAL APPEND PROPERTY MORLAC_RT_LINK_ARGS "-l${item}")
  endif()
endfunction()
foreach(_library IN LISTS _morlac_rt_libraries)
  _morlac_rt_walk("${_library}")
endforeach()
get_property(_morlac_rt_archives GLOBAL PROPERTY MORLAC_RT_ARCHIVES)
get_property(_morlac_rt_link_args GLOBAL PROPERTY MORLAC_RT_LINK_ARGS)

# morlac's own link options (the static C++ runtime, sanitizers) hold for the
# launcher too; the archive needs the thread library.
get_target_property(_morlac_rt_options morlac LINK_OPTIONS)
if(_morlac_rt_options)
  list(PREPEND _morlac_rt_link_args ${_morlac_rt_options})
endif()
list(APPEND _morlac_rt_link_args -pthread ${CMAKE_DL_LIBS})
list(TRANSFORM _morlac_rt_link_args REPLACE "^dl$" "-ldl")
list(REMOVE_DUPLICATES _morlac_rt_link_args)

set(_morlac_rt_dir ${CMAKE_CURRENT_BINARY_DIR})
set(_morlac_rt_archive ${_morlac_rt_dir}/libmorlac_rt.a)
list(JOIN _morlac_rt_link_args "\n" _morlac_rt_link_text)
file(GENERATE OUTPUT ${_morlac_rt_dir}/morlac_rt.link CONTENT "${_morlac_rt_link_text}\n")
# The archive is combined by an ar script: members keep their own archives'
# names, duplicates included, and one symbol index covers them all.
list(TRANSFORM _morlac_rt_archives PREPEND "addlib " OUTPUT_VARIABLE _morlac_rt_addlibs)
list(JOIN _morlac_rt_addlibs "\n" _morlac_rt_addlibs)
file(GENERATE OUTPUT ${_morlac_rt_dir}/morlac_rt.mri
  CONTENT "create ${_morlac_rt_archive}.tmp\n${_morlac_rt_addlibs}\nsave\nend\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/morlac_rt_combine.cmake [=[
file(REMOVE "${ARCHIVE}.tmp")
execute_process(COMMAND "${AR}" -M INPUT_FILE "${SCRIPT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "combining the runtime library failed: ${status}")
endif()
file(RENAME "${ARCHIVE}.tmp" "${ARCHIVE}")
]=])

set(_morlac_rt_depends ${_morlac_rt_archives} ${_morlac_rt_dir}/morlac_rt.mri)
add_custom_command(OUTPUT ${_morlac_rt_archive}
  COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DSCRIPT=${_morlac_rt_dir}/morlac_rt.mri
          -DARCHIVE=${_morlac_rt_archive} -P ${CMAKE_CURRENT_BINARY_DIR}/morlac_rt_combine.cmake
  DEPENDS ${_morlac_rt_depends}
  COMMENT "Combining the runtime library of standalone executables"
  VERBATIM)
add_custom_target(morlac_runtime_library ALL DEPENDS ${_morlac_rt_archive})
