# fraymeter_add_test(NAME LABEL label SOURCES a.cpp... LIBS lib...)
# Registers one test executable with its label. Every test runs with the
# offscreen Qt platform and knows where the fixtures are.
function(fraymeter_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABEL;SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} fraymeter_options)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABEL}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FRAYMETER_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;FRAYMETER_GENLOG=${CMAKE_SOURCE_DIR}/../shared/tools/genlog.py;${T_ENV}")
endfunction()

# One GoogleTest executable per tst_*.cpp file of the calling folder.
function(fraymeter_add_gtests label)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  # tst_tsan_*.cpp carry a label of their own and are registered by their folder.
  list(FILTER tests EXCLUDE REGEX "/tst_tsan_[^/]*\\.cpp$")
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    fraymeter_add_test(${label}_${base} LABEL ${label}
      SOURCES ${src} LIBS ${T_LIBS} GTest::gtest GTest::gtest_main)
  endforeach()
endfunction()

# One QtTest executable per tst_*.cpp file of the calling folder; each file
# ends with QTEST_MAIN and includes its own .moc.
function(fraymeter_add_qtests label)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    fraymeter_add_test(${label}_${base} LABEL ${label}
      SOURCES ${src} LIBS ${T_LIBS} Qt5::Test)
  endforeach()
endfunction()
