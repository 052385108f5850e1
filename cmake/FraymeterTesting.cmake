# The tests and benchmarks make their logs with the project's own generator,
# run by the Python 3 found here.
find_package(Python3 COMPONENTS Interpreter)
set(FRAYMETER_GENLOG "${CMAKE_SOURCE_DIR}/scripts/genlog.py")
if(NOT Python3_Interpreter_FOUND)
  message(FATAL_ERROR "The tests need Python 3 to run the log generator "
                      "scripts/genlog.py: install python3 (scripts/setup.sh does), or configure "
                      "with -DFRAYMETER_BUILD_TESTS=OFF -DFRAYMETER_BUILD_BENCH=OFF.")
endif()
if(NOT EXISTS "${FRAYMETER_GENLOG}")
  message(FATAL_ERROR "The log generator ${FRAYMETER_GENLOG} is missing from the source tree.")
endif()
# The interpreter itself rather than a launcher in front of it (pyenv's shims
# cost a tenth of a second per start, and the tests start it hundreds of times).
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE fraymeter_python OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE fraymeter_python_result)
if(NOT fraymeter_python_result EQUAL 0 OR NOT EXISTS "${fraymeter_python}")
  set(fraymeter_python ${Python3_EXECUTABLE})
endif()

# fraymeter_add_test(NAME LABEL label SOURCES a.cpp... LIBS lib...)
# Registers one test executable with its label. Every test runs with the
# offscreen Qt platform and knows where the fixtures and the log generator are.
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
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;FRAYMETER_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/data;FRAYMETER_PYTHON=${fraymeter_python};FRAYMETER_GENLOG=${FRAYMETER_GENLOG};${T_ENV}")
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
