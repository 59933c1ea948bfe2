# quorin_compile_scheme(TARGET SCRIPT script OUTPUT file)
# Compiles a scheme script into the parser's stored form at build time, with the
# scheme compiler built for the build machine: the native tree's own target, or in
# the Windows tree a host executable compiled from the same portable sources by the
# host's C++ compiler (so no emulator runs during the build).
function(quorin_scheme_compiler out_command out_depends)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${out_command} $<TARGET_FILE:synparse_schemec> PARENT_SCOPE)
    set(${out_depends} synparse_schemec PARENT_SCOPE)
    return()
  endif()
  set(tool ${CMAKE_BINARY_DIR}/host/synparse_schemec)
  if(NOT TARGET synparse_schemec_host)
    find_program(QUORIN_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
    set(src ${QUORIN_ROOT}/src)
    file(GLOB rtl ${src}/rtl/*.cpp)
    list(FILTER rtl EXCLUDE REGEX "Win32")
    file(GLOB synparse ${src}/synparse/*.cpp)
    list(FILTER synparse EXCLUDE REGEX "Win32")
    set(sources ${QUORIN_ROOT}/tools/schemec/SchemeCompile.cpp ${rtl} ${synparse}
      ${src}/editor/SyntaxEdKeywords.cpp ${src}/editor/SyntaxEdParser.cpp ${src}/editor/SyntaxEdErrors.cpp
      ${src}/editor/SyntaxEdStreams.cpp
      ${src}/codec/BlockCodec.cpp ${src}/codec/SynParseLzh.cpp ${src}/codec/SynParseCompressor.cpp)
    add_custom_command(OUTPUT ${tool}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
      COMMAND ${QUORIN_HOST_CXX} -std=c++20 -O1 -I${src} ${sources} -o ${tool}
      DEPENDS ${sources} COMMENT "Building the host scheme compiler" VERBATIM)
    add_custom_target(synparse_schemec_host DEPENDS ${tool})
  endif()
  set(${out_command} ${tool} PARENT_SCOPE)
  set(${out_depends} synparse_schemec_host ${tool} PARENT_SCOPE)
endfunction()

function(quorin_compile_scheme target)
  cmake_parse_arguments(S "" "SCRIPT;OUTPUT" "" ${ARGN})
  quorin_scheme_compiler(command depends)
  get_filename_component(dir ${S_OUTPUT} DIRECTORY)
  add_custom_command(OUTPUT ${S_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${command} ${S_SCRIPT} ${S_OUTPUT}
    DEPENDS ${S_SCRIPT} ${depends} COMMENT "Compiling scheme ${S_SCRIPT}" VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${S_OUTPUT})
endfunction()
