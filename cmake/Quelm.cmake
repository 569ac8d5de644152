# Helpers shared by every subsystem folder.
#
# The system is built twice from one source: the software-arithmetic build
# (quelm) and the coprocessor build (quelm87). The only difference is the
# compile definition QUELM87=0/1, which exec/real/ reads through
# core/build_config.h. Every library therefore exists as NAME and NAME87;
# quelm_add_library creates both and quelm_link links each variant to the
# same variant of its dependencies.

set(QUELM_WARNINGS -Wall -Wextra)
# Floating point must follow IEEE exactly: no contraction into FMA, no
# fast-math reassociation.
set(QUELM_FP_FLAGS -ffp-contract=off -fno-fast-math)

if(QUELM_FUZZ)
  # Coverage for every library, so the fuzzers see inside the system.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(QUELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(quelm_variant_setup target variant)
  target_compile_options(${target} PRIVATE ${QUELM_WARNINGS} ${QUELM_FP_FLAGS})
  if(variant STREQUAL "87")
    target_compile_definitions(${target} PUBLIC QUELM87=1)
  else()
    target_compile_definitions(${target} PUBLIC QUELM87=0)
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()

# quelm_add_library(name src...): static libraries name and name87.
function(quelm_add_library name)
  foreach(variant "" "87")
    add_library(${name}${variant} STATIC ${ARGN})
    quelm_variant_setup(${name}${variant} "${variant}")
  endforeach()
endfunction()

# quelm_link(name dep...): name links dep, name87 links dep87.
function(quelm_link name)
  foreach(dep ${ARGN})
    target_link_libraries(${name} PUBLIC ${dep})
    target_link_libraries(${name}87 PUBLIC ${dep}87)
  endforeach()
endfunction()

# quelm_add_executable(name src... LIBS lib...): one program in one variant
# (the caller picks the variant by naming lib or lib87).
function(quelm_add_executable name)
  cmake_parse_arguments(ARG "" "VARIANT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quelm_variant_setup(${name} "${ARG_VARIANT}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# quelm_add_test(name src... LIBS lib...): a GoogleTest binary linked to the
# software variant unless VARIANT 87 is given; its cases are registered with ctest.
function(quelm_add_test name)
  if(NOT QUELM_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "VARIANT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quelm_variant_setup(${name} "${ARG_VARIANT}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# quelm_add_fuzzer(name src... LIBS lib... CORPUS dir): a libFuzzer target and a
# ctest case that runs it briefly over its seed corpus.
function(quelm_add_fuzzer name)
  if(NOT QUELM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "VARIANT;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  quelm_variant_setup(${name} "${ARG_VARIANT}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(work ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' -max_total_time=20 -timeout=10 -rss_limit_mb=2048 '${work}' '${ARG_CORPUS}'")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
