# The Windows deliverables' version resources and manifests, and the package.
#   quorin_version_resource(TARGET DESCRIPTION text)
#     adds a version resource and an application manifest (common controls 6,
#     the supported systems, DPI awareness) to a program or library.
#   quorin_package(TARGETS...)
#     package_zip (part of every build): package/QuorinPro-<version>-win32.zip in
#     the build tree with the targets, a sample settings file, an empty DATA
#     folder and a README; dist (./run.sh dist) copies it to dist/ in the sources.
set(QUORIN_PACKAGE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/package)
set(QUORIN_PACKAGE_NAME QuorinPro-${PROJECT_VERSION}-win32)

function(quorin_version_resource target)
  cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  set(QUORIN_RC_NAME ${target})
  set(QUORIN_RC_DESCRIPTION "${V_DESCRIPTION}")
  if(type STREQUAL "SHARED_LIBRARY")
    set(QUORIN_RC_FILENAME ${target}.dll)
    set(QUORIN_RC_FILETYPE VFT_DLL)
    set(QUORIN_RC_MANIFEST_ID 2)
  else()
    set(QUORIN_RC_FILENAME ${target}.exe)
    set(QUORIN_RC_FILETYPE VFT_APP)
    set(QUORIN_RC_MANIFEST_ID 1)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-version)
  set(QUORIN_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${QUORIN_PACKAGE_SOURCES}/Program.manifest.in ${QUORIN_RC_MANIFEST} @ONLY)
  configure_file(${QUORIN_PACKAGE_SOURCES}/Version.rc.in ${dir}/${target}-version.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}-version.rc)
  set_source_files_properties(${dir}/${target}-version.rc PROPERTIES OBJECT_DEPENDS ${QUORIN_RC_MANIFEST})
endfunction()

function(quorin_package)
  set(root ${CMAKE_BINARY_DIR}/package)
  set(stage ${root}/${QUORIN_PACKAGE_NAME})
  set(zip ${root}/${QUORIN_PACKAGE_NAME}.zip)
  # Texts for Windows users: CRLF line ends.
  configure_file(${QUORIN_PACKAGE_SOURCES}/README.txt.in ${root}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${QUORIN_PACKAGE_SOURCES}/QuorinProFTP.INI.in ${root}/QuorinProFTP.INI @ONLY NEWLINE_STYLE CRLF)
  set(files)
  foreach(t ${ARGN})
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  add_custom_command(OUTPUT ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/DATA
    COMMAND ${CMAKE_COMMAND} -E copy ${files} ${root}/README.txt ${root}/QuorinProFTP.INI ${stage}
    COMMAND ${CMAKE_COMMAND} -E chdir ${root} ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${QUORIN_PACKAGE_NAME}
    DEPENDS ${ARGN} ${root}/README.txt ${root}/QuorinProFTP.INI
    COMMENT "Packing ${QUORIN_PACKAGE_NAME}.zip"
    VERBATIM)
  add_custom_target(package_zip ALL DEPENDS ${zip})
  add_custom_target(dist
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORIN_ROOT}/dist
    COMMAND ${CMAKE_COMMAND} -E copy ${zip} ${QUORIN_ROOT}/dist/
    COMMAND ${CMAKE_COMMAND} -E echo "dist/${QUORIN_PACKAGE_NAME}.zip"
    DEPENDS package_zip
    VERBATIM)
endfunction()
