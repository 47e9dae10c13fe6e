# Sources compiled on their own in a unity build (KIVO_UNITY_BUILD): their
# file-local names clash with those of another file of the same target, or
# a type of theirs that a header declares holds a member of a file-local type.
# testing/gui_main.cpp is the main of the test binaries: in its archive it
# must stay an object of its own, taken only by a binary without a main.
set(KIVO_UNITY_SKIP
  bench/answer_bench.cpp
  bench/datafile_bench.cpp
  bench/formula_library_bench.cpp
  bench/frame_bench.cpp
  bench/logger_bench.cpp
  bench/market_bench.cpp
  bench/orderbook_bench.cpp
  bench/profile_bench.cpp
  bench/push_bench.cpp
  bench/tradebridge_push_bench.cpp
  bench/wizard_bench.cpp
  charts/rendform_input.cpp
  charts/rendform_tick.cpp
  charts/techpaint.cpp
  charts/techseries.cpp
  charts/techwindows.cpp
  charts/tick.cpp
  core/emem.cpp
  core/xpbutton.cpp
  core/xpcheckbox.cpp
  formula/indexmanager.cpp
  market/answer.cpp
  market/dataagent.cpp
  market/datafile_bars.cpp
  market/dataio5.cpp
  market/nclient_frames.cpp
  market/netdlg.cpp
  market/realclient.cpp
  market/reqbuild.cpp
  market/serverlist.cpp
  market/startup_downloads.cpp
  market/utildata.cpp
  platform/registry.cpp
  platform/shell.cpp
  platform/stdctl_button.cpp
  plugin/session.cpp
  plugin/tradelog.cpp
  shell/alarmdlg.cpp
  shell/frame_messages.cpp
  shell/framepages.cpp
  shell/passwordchange.cpp
  shell/quoteoptiondlg.cpp
  shell/settings_store.cpp
  testing/gui_main.cpp
  testing/quote_double_startup.cpp
  tests/charts/linefile_test.cpp
  tests/charts/zonestatdlg_test.cpp
  tests/classlib/picture_test.cpp
  tests/core/ebufferpool_test.cpp
  tests/core/emap_test.cpp
  tests/core/xpbutton_test.cpp
  tests/core/xptabs_test.cpp
  tests/formula/indexpaint_test.cpp
  tests/formula/iparam_test.cpp
  tests/market/calendar_test.cpp
  tests/market/dataagent_test.cpp
  tests/market/datafile_test.cpp
  tests/market/frames_test.cpp
  tests/market/merger_test.cpp
  tests/market/quote_double_test.cpp
  tests/market/realclient_test.cpp
  tests/platform/imagecodec_test.cpp
  tests/shell/mframe_test.cpp
  tests/standins/simbroker_test.cpp
  tests/trading/accountreport_walk_test.cpp
  tests/trading/bankpage_test.cpp
  tests/trading/checklist_login_test.cpp
  tests/trading/dispatcher_fixture.cpp
  tests/trading/manualorder_test.cpp
  tests/trading/orderdesk_fixture.cpp
  tests/trading/pendingorders_test.cpp
  tests/trading/tradedesk_fixture.cpp
  tests/trading/tradingwindow_test.cpp
  tests/views/reportcore_test.cpp
  trading/listarea.cpp
  trading/orderbook.cpp
  trading/positions.cpp
  trading/taskqueue.cpp
  trading/tradedesk.cpp
  trading/tradelayout.cpp
  views/blockdlg.cpp
)
if(KIVO_UNITY_BUILD)
  foreach(file ${KIVO_UNITY_SKIP})
    if(file MATCHES "^bench/" AND NOT KIVO_BENCH)
      continue()
    endif()
    get_filename_component(dir ${PROJECT_SOURCE_DIR}/${file} DIRECTORY)
    # A test source belongs to tests/, which makes the test binaries; any
    # other source to the folder it lies in.
    set(owner ${dir})
    if(file MATCHES "^tests/")
      set(owner ${PROJECT_SOURCE_DIR}/tests)
    endif()
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${owner}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()

  # The trading plug-in takes single objects from the core library; a batch
  # would bring along the objects beside them, and with them the class library
  # the plug-in must not link.
  set_target_properties(core PROPERTIES UNITY_BUILD OFF)
endif()

# A source compiled in a batch sees the includes of the sources before it,
# so a missing include goes unnoticed there and breaks the build without
# batches. The unity build therefore also parses every batched source that
# follows another in its batch on its own (-fsyntax-only: no code is made),
# with its target's flags and
# precompiled header, in one object library per target, <target>_alone.
option(KIVO_ALONE_CHECK "In a unity build, also parse each batched source on its own" ON)

function(kivo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kivo_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kivo_alone_check target)
  get_target_property(type ${target} TYPE)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  get_target_property(batch_size ${target} UNITY_BUILD_BATCH_SIZE)
  get_target_property(mode ${target} UNITY_BUILD_MODE)
  # The first source of each batch is compiled there with nothing before it,
  # as on its own: its parse is left out. The batches are made as CMake makes
  # them: the target's C++ sources in order, batch_size to a batch, less the
  # ones with flags of their own. Where that order is not known (sources
  # given by generator expressions, batches of another mode or size 0), every
  # batched source is parsed.
  set(heads TRUE)
  if(NOT batch_size OR (mode AND NOT mode STREQUAL "BATCH"))
    set(heads FALSE)
  endif()
  set(batched)
  set(indexes)
  set(position 0)
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      set(heads FALSE)
      continue()
    endif()
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    # A source with flags of its own is compiled on its own already.
    set(own FALSE)
    foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS
                     INCLUDE_DIRECTORIES)
      get_source_file_property(value ${path} DIRECTORY ${dir} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(own)
      continue()
    endif()
    set(index 1)
    if(heads)
      math(EXPR index "${position} % ${batch_size}")
    endif()
    math(EXPR position "${position} + 1")
    get_source_file_property(generated ${path} DIRECTORY ${dir} GENERATED)
    # The source folder is compared as text: its name may hold characters
    # that a regular expression reads otherwise ("c++kivo", "a+kivo").
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
    if(NOT generated AND inside)
      list(APPEND batched ${path})
      list(APPEND indexes ${index})
    endif()
  endforeach()
  if(position LESS 2)
    return()  # a batch of one is the source on its own
  endif()
  if(heads)
    set(kept)
    foreach(path index IN ZIP_LISTS batched indexes)
      if(NOT index EQUAL 0)
        list(APPEND kept ${path})
      endif()
    endforeach()
    set(batched ${kept})
  endif()
  if(NOT batched)
    return()
  endif()
  set(alone ${target}_alone)
  add_library(${alone} OBJECT ${batched})
  foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES LINK_LIBRARIES)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${alone} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  # A shared library's sources see its export symbol, as its precompiled header does.
  if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    get_target_property(symbol ${target} DEFINE_SYMBOL)
    if(NOT symbol)
      set(symbol ${target}_EXPORTS)
    endif()
    target_compile_definitions(${alone} PRIVATE ${symbol})
  endif()
  set_target_properties(${alone} PROPERTIES UNITY_BUILD OFF
                        CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_only.sh)
  get_target_property(pch ${target} PRECOMPILE_HEADERS)
  get_target_property(pch_from ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(pch_from)
    target_precompile_headers(${alone} REUSE_FROM ${pch_from})
  elseif(pch)
    target_precompile_headers(${alone} REUSE_FROM ${target})
  endif()
  # Files the target's build makes first (generated headers) are there.
  add_dependencies(${alone} ${target})
endfunction()

if(KIVO_UNITY_BUILD AND KIVO_ALONE_CHECK)
  kivo_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    kivo_alone_check(${target})
  endforeach()
endif()

