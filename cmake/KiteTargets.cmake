# Helpers that turn the source folders into libraries and tests.
set(KITE_LIBRARIES "")

# kite_library(name folder deps-variable): a static library of the folder's .cpp files, its
# subfolders included. A folder with no sources yet makes no library.
function(kite_library name folder deps_var)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.c)
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${UTHASH_INCLUDE_DIR} ${RECAST_INCLUDE_DIR})
  target_link_libraries(${name} PUBLIC ${${deps_var}})
  set(KITE_LIBRARIES ${KITE_LIBRARIES} ${name} PARENT_SCOPE)
endfunction()

# All engine libraries as one link group (they reference each other in both directions).
function(kite_link_group name)
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${UTHASH_INCLUDE_DIR} ${RECAST_INCLUDE_DIR})
  if(KITE_LIBRARIES)
    list(JOIN KITE_LIBRARIES "," group)
    target_link_libraries(${name} INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
    foreach(lib ${KITE_LIBRARIES})
      target_link_libraries(${name} INTERFACE ${${lib}_DEPS})
    endforeach()
  endif()
  target_link_libraries(${name} INTERFACE ${KITE_DEPS_COMMON} PkgConfig::TINYXML2 PkgConfig::MINIZIP
    PkgConfig::PNG PkgConfig::JPEG PkgConfig::TIFF PkgConfig::WEBP PkgConfig::XXHASH
    PkgConfig::FREETYPE PkgConfig::FONTCONFIG PkgConfig::BULLET kite_recast PkgConfig::SDL2
    PkgConfig::OPENAL PkgConfig::SNDFILE PkgConfig::CURL PkgConfig::OPENSSL PkgConfig::RAPIDJSON kite_litehtml)
endfunction()
