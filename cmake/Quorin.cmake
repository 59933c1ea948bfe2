# Shared build settings and helpers for every folder.
set(QUORIN_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Include roots: every include names its folder ("rtl/Strings.h", "QuorinFtpSrv/Log.h").
include_directories(${QUORIN_ROOT}/src ${QUORIN_ROOT}/apps)
if(WIN32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501 WINVER=0x0501 STRICT)
  add_compile_options(-mno-ms-bitfields)
elseif(QUORIN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QUORIN_NO_SANITIZE)
  # Native tree: every portable library and its tests run under ASan and UBSan
  # (-DQUORIN_NO_SANITIZE=ON: a benchmark tree measured without them).
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest: the host's libgtest natively, built from Debian's sources for mingw.
if(NOT QUORIN_FUZZ)
  if(WIN32)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    add_library(quorin_gtest INTERFACE)
    target_link_libraries(quorin_gtest INTERFACE gtest gmock)
    add_library(quorin_gtest_main INTERFACE)
    target_link_libraries(quorin_gtest_main INTERFACE gtest_main gmock)
  else()
    find_package(GTest REQUIRED)
    find_package(Threads REQUIRED)
    add_library(quorin_gtest INTERFACE)
    target_link_libraries(quorin_gtest INTERFACE GTest::gtest GTest::gmock Threads::Threads)
    add_library(quorin_gtest_main INTERFACE)
    target_link_libraries(quorin_gtest_main INTERFACE GTest::gtest_main GTest::gmock Threads::Threads)
  endif()
endif()

# quorin_test(NAME SOURCES... LIBS... [MAIN_OWN] [DESKTOP] [NETNS] [TIMEOUT s] [LABELS ...])
# One test executable = one CTest test. Test data lives next to the sources; tests
# get QUORIN_TEST_DATA (source folder) and run in a scratch folder of their own.
# DESKTOP: the test needs the foreground window, focus or real mouse and keyboard
# input, so it never runs at the same time as another DESKTOP test on the display.
# NETNS: the test looks up host names (or needs a fixed port), so it runs inside a
# network namespace of its own with loopback alone (cmake/netns-run.sh), under Wine
# in a prefix kept for such tests, one at a time.
function(quorin_test name)
  cmake_parse_arguments(T "MAIN_OWN;DESKTOP;NETNS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_MAIN_OWN)
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorin_gtest)
  else()
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorin_gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE QUORIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}"
                             QUORIN_TESTS_ROOT="${QUORIN_ROOT}/tests")
  target_include_directories(${name} PRIVATE ${QUORIN_ROOT}/tests)
  set(locks)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
  file(MAKE_DIRECTORY ${work})
  if(T_NETNS)
    add_test(NAME ${name} COMMAND bash ${QUORIN_ROOT}/cmake/netns-run.sh ${CMAKE_BINARY_DIR}/netns
                                  $<TARGET_FILE:${name}> WORKING_DIRECTORY ${work})
    set(locks netns_prefix)
  else()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_DESKTOP)
    list(APPEND locks desktop)
  endif()
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
endfunction()

# quorin_fuzzer(NAME SOURCES... LIBS... CORPUS dir)
# In the clang fuzz tree: a libFuzzer binary, and a CTest test that replays its corpus.
function(quorin_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT QUORIN_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  file(GLOB seeds ${F_CORPUS}/*)
  add_test(NAME ${name} COMMAND ${name} -runs=0 ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# quorin_compile_scheme: highlighting schemes compiled at build time.
include(${CMAKE_CURRENT_LIST_DIR}/SchemeCompile.cmake)
