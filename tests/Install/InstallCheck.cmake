# Builds hosts outside the tree as a user would.
#   MODE=install       install BUILD_DIR into a fresh prefix under WORK, then build
#                      and run Host.c once with pkg-config and once with find_package
#   MODE=subdirectory  configure a parent project that adds TREE as a subdirectory
#                      and build and run its host (the engine library only)
# Further arguments: SOURCE_DIR (this folder), CC, CXX, FLAGS (sanitizer flags the
# host needs to load an instrumented library), GENERATOR, PKG_CONFIG.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}\n${out}\n${err}")
  endif()
  message(STATUS "${out}")
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

separate_arguments(flags UNIX_COMMAND "${FLAGS}")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(configure_host -G ${GENERATOR} -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    "-DCMAKE_SHARED_LINKER_FLAGS=${FLAGS}")

if(MODE STREQUAL "install")
  set(prefix ${WORK}/prefix)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

  file(GLOB pc_files ${prefix}/*/pkgconfig/DoZevivArerAz.pc ${prefix}/*/*/pkgconfig/DoZevivArerAz.pc)
  list(LENGTH pc_files n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one installed DoZevivArerAz.pc, found: ${pc_files}")
  endif()
  get_filename_component(pc_dir ${pc_files} DIRECTORY)
  set(pkg ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG})
  run(${pkg} --cflags --libs DoZevivArerAz)
  separate_arguments(pc_flags UNIX_COMMAND "${run_output}")
  run(${pkg} --variable=libdir DoZevivArerAz)
  string(STRIP "${run_output}" libdir)
  run(${CC} -std=c11 -Wall -Wextra -Werror ${flags} ${SOURCE_DIR}/Host.c ${pc_flags}
      -Wl,-rpath,${libdir} -o ${WORK}/host_pkgconfig)
  run(${WORK}/host_pkgconfig)

  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/FindPackageHost -B ${WORK}/find_package ${configure_host}
      -DCMAKE_PREFIX_PATH=${prefix})
  run(${CMAKE_COMMAND} --build ${WORK}/find_package)
  run(${WORK}/find_package/Host)
elseif(MODE STREQUAL "subdirectory")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/Parent -B ${WORK}/parent ${configure_host} -DVC_TREE=${TREE})
  # The whole library builds again: as many jobs as the caller's builds use
  # (CMAKE_BUILD_PARALLEL_LEVEL, as cmake --build reads it), else 4.
  set(jobs 4)
  if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL} AND "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" MATCHES "^[1-9][0-9]*$")
    set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  endif()
  run(${CMAKE_COMMAND} --build ${WORK}/parent --target ParentHost --parallel ${jobs})
  run(${WORK}/parent/ParentHost)
else()
  message(FATAL_ERROR "MODE must be install or subdirectory")
endif()
