# Test helpers: one GoogleTest executable per test source group, and CTest
# fixtures that start the test services (Xvfb, PulseAudio, nginx-rtmp) only for
# the tests that name them.

# Each build tree gets its own display number and ports, so two trees can run
# their tests side by side on one machine: one of 400 slots, picked by the
# tree's path and claimed in the machine's temporary folder (a file per slot
# naming its tree); a slot another tree holds is passed over for the next.
# A claim of a tree that is gone is taken over.
string(MD5 _lumora_tree_hash "${CMAKE_BINARY_DIR}")
string(SUBSTRING "${_lumora_tree_hash}" 0 3 _lumora_tree_hex)
math(EXPR _lumora_tree_slot "0x${_lumora_tree_hex} % 400")
math(EXPR _lumora_hash_display "100 + ${_lumora_tree_slot}")
set(_lumora_slots "/tmp/lumora-test-slots")
file(MAKE_DIRECTORY ${_lumora_slots})
file(LOCK ${_lumora_slots} DIRECTORY GUARD FILE TIMEOUT 60)
foreach(_try RANGE 399)
  set(_claim "${_lumora_slots}/${_lumora_tree_slot}")
  set(_owner "")
  if(EXISTS ${_claim})
    file(READ ${_claim} _owner)
  endif()
  if(_owner STREQUAL "" OR _owner STREQUAL CMAKE_BINARY_DIR OR NOT EXISTS "${_owner}/CMakeCache.txt")
    file(WRITE ${_claim} "${CMAKE_BINARY_DIR}")
    break()
  endif()
  math(EXPR _lumora_tree_slot "(${_lumora_tree_slot} + 1) % 400")
endforeach()
file(LOCK ${_lumora_slots} DIRECTORY RELEASE)
math(EXPR _lumora_display "100 + ${_lumora_tree_slot}")
math(EXPR _lumora_rtmp_port "20000 + ${_lumora_tree_slot}")
# A value given at configure time stays; one of the slot follows the slot
# (also one from before the claims: the plain hash's).
function(_lumora_slot_value var value legacy doc)
  if(NOT DEFINED CACHE{${var}} OR "$CACHE{${var}}" STREQUAL "$CACHE{_${var}_AUTO}"
     OR "$CACHE{${var}}" STREQUAL "${legacy}")
    set(${var} "${value}" CACHE STRING "${doc}" FORCE)
    set(_${var}_AUTO "${value}" CACHE INTERNAL "")
  endif()
endfunction()
math(EXPR _lumora_hash_port "20000 + ${_lumora_hash_display} - 100")
_lumora_slot_value(LUMORA_TEST_DISPLAY ":${_lumora_display}" ":${_lumora_hash_display}" "X display of the test Xvfb")
_lumora_slot_value(LUMORA_TEST_RTMP_PORT "${_lumora_rtmp_port}" "${_lumora_hash_port}" "Port of the test nginx-rtmp")
set(LUMORA_SERVICES_DIR "${CMAKE_BINARY_DIR}/test-services")
set(LUMORA_SERVICES_SCRIPT "${CMAKE_SOURCE_DIR}/scripts/test-services")

set(LUMORA_SERVICE_ENV
  "LUMORA_SERVICES_DIR=${LUMORA_SERVICES_DIR}"
  "LUMORA_TEST_DISPLAY=${LUMORA_TEST_DISPLAY}"
  "LUMORA_TEST_RTMP_PORT=${LUMORA_TEST_RTMP_PORT}"
  "LUMORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}")

# Sanitizer builds: every test halts on the first report; ThreadSanitizer
# leaves alone only the libraries listed in tests/tsan.supp.
set(LUMORA_TSAN_OPTIONS
  "halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
# The AddressSanitizer options of the asan test preset, for tests that set
# options of their own on top.
set(LUMORA_ASAN_OPTIONS "detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1")
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
  list(APPEND LUMORA_SERVICE_ENV "TSAN_OPTIONS=${LUMORA_TSAN_OPTIONS}")
endif()

# The threaded engine and runtime tests, labelled "tsan": the set that a
# ThreadSanitizer build builds (target lumora_tsan_tests) and runs
# (ctest -L tsan). Left out: tests that measure the pace of real media over
# seconds (frame feed, ten seconds without a microphone), which the
# sanitizer's slowdown alone would fail.
set(LUMORA_TSAN_TESTS
  common_workers_test recorder_pool_test
  recorder_encthread_test recorder_mp4_test recorder_muxer_test
  recmgr_record_test recmgr_control_test recmgr_stream_test recmgr_camsound_test
  sound_mix_test sound_capture_test sound_pulse_test sound_devnotice_test
  screen_timer_test
  rtmp_connection_test rtmp_interleave_test rtmp_stream_test
  muxwell_test clipexport_control_test clipexport_jobs_test
  runtime_ipc_test runtime_task_test runtime_log_test
  common_test core_threads_test
  ipcamera_feed_test camgrab_mgr_test
  updater_run_test)

# The unit tests of the foundation (common/), the platform stand-ins, the
# runtime, the application foundation, the CAD engine and the clip parser,
# labelled "asan": the set that an AddressSanitizer + UndefinedBehaviorSanitizer
# build builds (target lumora_asan_tests) and runs (ctest -L asan). None of
# them links the whole program; tests of the desktop, of the sound server and
# of real-time media stay out.
set(LUMORA_ASAN_TESTS
  common_test
  plat_sys_test plat_text_test plat_ini_test plat_msgwin_test plat_registry_test plat_msgqt_test
  pixforge_test aacenc_test muxwell_test oss_protocol_test oss_client_test
  runtime_container_test runtime_dump_test runtime_ipc_test runtime_log_test runtime_mail_test
  runtime_packet_test runtime_pool_test runtime_pool_stress_test runtime_store_test
  runtime_task_test runtime_zip_test
  syscheck_rules_test syscheck_tools_test syscheck_exports_test
  core_helpers_test core_log_test core_threads_test core_stores_test core_dump_setup_test
  cad_model_test cad_dimension_test cad_dxf_test cad_interop_test cad_hostile_test
  cadpaint_geometry_test cadpaint_paint_test cadpaint_dc_test cadpaint_render_test
  clip_parser_test)

foreach(_svc xvfb pulse rtmp)
  add_test(NAME services.${_svc}.start
           COMMAND ${LUMORA_SERVICES_SCRIPT} start ${_svc})
  add_test(NAME services.${_svc}.stop
           COMMAND ${LUMORA_SERVICES_SCRIPT} stop ${_svc})
  set_tests_properties(services.${_svc}.start PROPERTIES
    FIXTURES_SETUP svc_${_svc} ENVIRONMENT "${LUMORA_SERVICE_ENV}" TIMEOUT 60)
  set_tests_properties(services.${_svc}.stop PROPERTIES
    FIXTURES_CLEANUP svc_${_svc} ENVIRONMENT "${LUMORA_SERVICE_ENV}" TIMEOUT 60)
endforeach()

# Environment a test gets for each service it needs.
set(_lumora_env_xvfb "DISPLAY=${LUMORA_TEST_DISPLAY}")
set(_lumora_env_pulse
  "PULSE_SERVER=unix:${LUMORA_SERVICES_DIR}/pa/native"
  "LUMORA_TEST_MIC_FIFO=${LUMORA_SERVICES_DIR}/pa/mic.fifo")
set(_lumora_env_rtmp
  "LUMORA_TEST_RTMP_URL=rtmp://127.0.0.1:${LUMORA_TEST_RTMP_PORT}/live"
  "LUMORA_TEST_RTMP_REC=${LUMORA_SERVICES_DIR}/rtmp/rec")

# lumora_add_test(<name> SOURCES ... [LIBS ...] [SERVICES xvfb|pulse|rtmp ...]
#                 [ENV K=V ...] [LABELS ...] [TIMEOUT s])
# Widget tests without SERVICES xvfb run on Qt's offscreen platform.
function(lumora_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;SERVICES;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set(env ${LUMORA_SERVICE_ENV} ${T_ENV}
      "LUMORA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp/${name}"
      "LUMORA_BIN_DIR=${LUMORA_OUT_DIR}")
  set(fixtures "")
  if(NOT "xvfb" IN_LIST T_SERVICES)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  foreach(svc ${T_SERVICES})
    list(APPEND fixtures svc_${svc})
    list(APPEND env ${_lumora_env_${svc}})
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(fixtures)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
  endif()
  # Tests on the display draw and grab the one shared screen, and tests on the
  # sound server add and remove its devices, and streams to the one RTMP
  # server are timed: one at a time on each.
  set(locks "")
  if("xvfb" IN_LIST T_SERVICES)
    list(APPEND locks lumora_display)
  endif()
  if("pulse" IN_LIST T_SERVICES)
    list(APPEND locks lumora_pulse)
  endif()
  if("rtmp" IN_LIST T_SERVICES)
    list(APPEND locks lumora_rtmp)
  endif()
  if(locks)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
  endif()
  if(name IN_LIST LUMORA_TSAN_TESTS)
    list(APPEND T_LABELS tsan)
  endif()
  if(name IN_LIST LUMORA_ASAN_TESTS)
    list(APPEND T_LABELS asan)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# lumora_add_desktop_runs(<test> <prefix> <kind> ...)
# Runs the program of test <test> (made by lumora_add_test) once more on a
# desktop of its own of each kind (bare, openbox, composited; see
# tests/support/Desktop) as test <prefix>_<kind>_test: <test>'s environment,
# services and time limit, LUMORA_TEST_DESKTOP=<kind>, a scratch folder of its
# own. Its own desktop leaves the shared display alone.
function(lumora_add_desktop_runs test prefix)
  get_test_property(${test} ENVIRONMENT env)
  list(FILTER env EXCLUDE REGEX "^LUMORA_TEST_DESKTOP=")
  get_test_property(${test} TIMEOUT timeout)
  get_test_property(${test} FIXTURES_REQUIRED fixtures)
  get_test_property(${test} RESOURCE_LOCK locks)
  if(fixtures)
    list(REMOVE_ITEM fixtures svc_xvfb)
  endif()
  if(locks)
    list(REMOVE_ITEM locks lumora_display)
  endif()
  foreach(kind ${ARGN})
    set(name ${prefix}_${kind}_test)
    add_test(NAME ${name} COMMAND ${test})
    string(REPLACE "/test-tmp/${test}" "/test-tmp/${name}" run_env "${env}")
    list(APPEND run_env "LUMORA_TEST_DESKTOP=${kind}")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${run_env}" TIMEOUT ${timeout})
    if(fixtures)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    endif()
    if(locks)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${locks}")
    endif()
  endforeach()
endfunction()
