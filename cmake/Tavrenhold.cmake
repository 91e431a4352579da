# The address and undefined-behaviour sanitizers on everything built (g++ or clang), set before any
# target: the build of the sanitized fuzz replay (TAVRENHOLD_SANITIZED_REPLAY in fuzz/) uses it.
option(TAVRENHOLD_SANITIZE "Build with ASan and UBSan" OFF)
if(TAVRENHOLD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# One static library per subsystem folder: every .cpp/.h of the folder, and a QML module when the
# folder has .qml files. Subsystems list what they link.
function(tavrenhold_subsystem name)
  cmake_parse_arguments(ARG "" "URI" "LINK" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target tavrenhold_${name})
  if(NOT _sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp "")
    set(_sources ${CMAKE_CURRENT_BINARY_DIR}/empty.cpp)
  endif()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  set_property(TARGET ${target} PROPERTY TAVRENHOLD_QML_URI "${ARG_URI}")
  if(ARG_URI)
    file(GLOB _qml CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/qml/*.qml)
    string(REPLACE "." "/" _uri_path ${ARG_URI})
    # A sanitized build serves the fuzz replay, which loads no view: it does not compile them to C++.
    set(_qml_options "")
    if(TAVRENHOLD_SANITIZE)
      set(_qml_options NO_CACHEGEN)
    endif()
    qt_add_qml_module(${target}
      URI ${ARG_URI}
      VERSION 1.0
      ${_qml_options}
      QML_FILES ${_qml}
      OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/qml/${_uri_path})
  endif()
endfunction()

# QtTest's own limit on one test function (300 s, all of a function's rows together) is lifted:
# each test's ctest TIMEOUT, stated where the test is registered, is the one that applies.
set(TAVRENHOLD_TEST_FUNCTION_LIMIT "QTEST_FUNCTION_TIMEOUT=3600000")

# Registers one ctest test: its command, its labels, its time limit and its environment, to which
# the lifted QtTest limit is always added, so that a plain `ctest` (without QTEST_FUNCTION_TIMEOUT
# in the caller's environment) holds a test to its TIMEOUT and no earlier. Every test is registered
# here; base_testlimits fails when one is not. Programs that are no QtTest ignore the variable.
function(tavrenhold_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT")
  if(NOT ARG_COMMAND OR NOT ARG_LABELS OR NOT ARG_TIMEOUT)
    message(FATAL_ERROR "tavrenhold_add_test(${name}): COMMAND, LABELS and TIMEOUT are needed")
  endif()
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set(_environment ${ARG_ENVIRONMENT} ${TAVRENHOLD_TEST_FUNCTION_LIMIT})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${_environment}")
endfunction()

# A test whose own work takes a minute or more on a busy machine: its time limit, with room for a
# machine several times slower than a quiet one, started among the first (COST) and counted as two
# of ctest's -j slots, so that only a few of them run at one time.
function(tavrenhold_heavy_test name timeout)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} COST 1000 PROCESSORS 2)
endfunction()

# Every tests/<dir>/tst_<name>.cpp is one QtTest binary, registered with ctest as <dir>_<name> and
# labelled <dir>; a line "// labels: a b" in the file adds labels.
function(tavrenhold_tests dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${_tests})
    get_filename_component(base ${src} NAME_WE)
    string(REPLACE "tst_" "" subject ${base})
    set(target test_${dir}_${subject})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} tavrenhold_fakes Qt6::Test)
    file(STRINGS ${src} _labelline REGEX "^// labels:")
    set(labels ${dir})
    if(_labelline)
      string(REPLACE "// labels:" "" _extra "${_labelline}")
      separate_arguments(_extra)
      list(APPEND labels ${_extra})
    endif()
    tavrenhold_add_test(${dir}_${subject} COMMAND ${target} LABELS ${labels} TIMEOUT 120
      ENVIRONMENT QT_QPA_PLATFORM=offscreen QML_IMPORT_PATH=${CMAKE_BINARY_DIR}/qml)
  endforeach()
endfunction()

# The libraries a target links, directly or through the libraries it links (their private links
# included: a static library takes them along), as target or file names, sorted.
function(tavrenhold_link_closure target out)
  set(_seen "")
  set(_queue ${target})
  while(_queue)
    list(POP_FRONT _queue _t)
    if(NOT TARGET ${_t})
      continue()
    endif()
    get_target_property(_imported ${_t} IMPORTED)
    get_target_property(_type ${_t} TYPE)
    set(_links "")
    if(NOT _imported AND NOT _type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(_direct ${_t} LINK_LIBRARIES)
      if(_direct)
        list(APPEND _links ${_direct})
      endif()
    endif()
    get_target_property(_interface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_interface)
      list(APPEND _links ${_interface})
    endif()
    foreach(_l IN LISTS _links)
      # Links made from another folder are bracketed by ::@(folder) markers; a static library's
      # private links reach its users as $<LINK_ONLY:...>.
      if(_l MATCHES "^::@")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      if(_l MATCHES "^\\$<" OR _l STREQUAL "")
        continue()
      endif()
      if(TARGET ${_l})
        get_target_property(_aliased ${_l} ALIASED_TARGET)
        if(_aliased)
          set(_l ${_aliased})
        endif()
      endif()
      if(NOT _l IN_LIST _seen)
        list(APPEND _seen ${_l})
        list(APPEND _queue ${_l})
      endif()
    endforeach()
  endwhile()
  list(SORT _seen)
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Writes, for every tavrenhold_* library of the given folders, what it links directly and in all,
# and whether it has QML views, as a CMake file of variables a check reads (see tests/base/).
function(tavrenhold_write_link_graph file)
  set(_text "")
  set(_libraries "")
  foreach(_dir IN LISTS ARGN)
    set(_dirs ${_dir})
    while(_dirs)
      list(POP_FRONT _dirs _d)
      get_property(_subdirs DIRECTORY ${_d} PROPERTY SUBDIRECTORIES)
      list(APPEND _dirs ${_subdirs})
      get_property(_targets DIRECTORY ${_d} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(_t IN LISTS _targets)
        get_target_property(_type ${_t} TYPE)
        if(_t MATCHES "^tavrenhold_[a-z]+$" AND NOT _t MATCHES "plugin$"
           AND _type MATCHES "^(STATIC|INTERFACE)_LIBRARY$")
          list(APPEND _libraries ${_t})
        endif()
      endforeach()
    endwhile()
  endforeach()
  list(SORT _libraries)
  foreach(_t IN LISTS _libraries)
    get_target_property(_direct ${_t} LINK_LIBRARIES)
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "INTERFACE_LIBRARY" OR NOT _direct)
      get_target_property(_direct ${_t} INTERFACE_LINK_LIBRARIES)
    endif()
    if(NOT _direct)
      set(_direct "")
    endif()
    tavrenhold_link_closure(${_t} _all)
    get_target_property(_uri ${_t} TAVRENHOLD_QML_URI)
    if(NOT _uri)
      set(_uri "")
    endif()
    string(APPEND _text "set(TAVRENHOLD_LINKS_${_t} \"${_direct}\")\n"
      "set(TAVRENHOLD_CLOSURE_${_t} \"${_all}\")\n" "set(TAVRENHOLD_QML_${_t} \"${_uri}\")\n")
  endforeach()
  file(WRITE ${file} "set(TAVRENHOLD_LIBRARIES \"${_libraries}\")\n${_text}")
endfunction()
