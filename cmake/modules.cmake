# rt_module(NAME DIR DEPS...): a static library of every .cpp directly in DIR.
# A folder with no sources yet becomes an interface library so that the
# dependency chain stays intact while subsystems are being added.
function(rt_module name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(name STREQUAL "rt_game")
    list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
