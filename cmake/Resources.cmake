# Embeds every file listed in Resources/resources.txt ("TYPE ID path" per line)
# into the engine as a byte array, found at run time through FindResource.
set(VC_RESOURCE_LIST ${PROJECT_SOURCE_DIR}/Resources/resources.txt)
set(VC_RESOURCE_SOURCES)
if(EXISTS ${VC_RESOURCE_LIST})
  set(VC_RESOURCE_CPP ${PROJECT_BINARY_DIR}/generated/EmbeddedResources.cpp)
  file(STRINGS ${VC_RESOURCE_LIST} lines REGEX "^[A-Za-z0-9]+ [0-9]+ .+$")
  set(deps ${VC_RESOURCE_LIST})
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^ ]+ [^ ]+ (.+)$" "\\1" path "${line}")
    list(APPEND deps ${PROJECT_SOURCE_DIR}/Resources/${path})
  endforeach()
  add_custom_command(OUTPUT ${VC_RESOURCE_CPP}
    COMMAND ${CMAKE_COMMAND} -DLIST=${VC_RESOURCE_LIST} -DROOT=${PROJECT_SOURCE_DIR}/Resources
            -DOUT=${VC_RESOURCE_CPP} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources")
  set(VC_RESOURCE_SOURCES ${VC_RESOURCE_CPP})
endif()
