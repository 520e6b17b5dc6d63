# SPDX-License-Identifier: GPL-3.0-or-later
# A synth and an echo built with JUCE's own VST3 wrapper, the way most
# plug-ins on the market are made. Included from tests/plugins/CMakeLists.txt.
#
# The JUCE modules are compiled once, into one static library both plug-ins
# link; each plug-in then compiles only its own source and the wrapper.
# Everything is hidden but the VST3 entry points, so a plug-in's JUCE never
# binds to the host's (the test program exports its symbols).

if(NOT COMMAND juce_add_plugin)
  find_package(JUCE 7.0.5 CONFIG QUIET)
endif()
if(NOT COMMAND juce_add_plugin)
  message(WARNING "JUCE's CMake support is missing: the JUCE-made test plug-ins are left out")
  set(BRENVIK_TEST_PLUGIN_BrenvikTestJuceSynth "" CACHE INTERNAL "Bundle of the JUCE test synth")
  set(BRENVIK_TEST_PLUGIN_BrenvikTestJuceEcho "" CACHE INTERNAL "Bundle of the JUCE test echo")
  return()
endif()

set(_brenvik_juce_plugin_modules
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_processors)

add_library(brenvik_test_juce_modules STATIC)
foreach(module IN LISTS _brenvik_juce_plugin_modules)
  target_link_libraries(brenvik_test_juce_modules PRIVATE juce::${module})
  target_compile_definitions(brenvik_test_juce_modules INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries(brenvik_test_juce_modules PUBLIC juce::juce_recommended_config_flags)
# Settings every unit of the plug-ins shares; they are plug-in builds of the
# modules (VST3 only, no standalone), so the wrapper and the modules agree.
set(_brenvik_juce_plugin_settings
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_VST=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_MODAL_LOOPS_PERMITTED=0)
target_compile_definitions(brenvik_test_juce_modules
  PUBLIC ${_brenvik_juce_plugin_settings}
  PRIVATE JucePlugin_Build_VST3=1 JucePlugin_Build_Standalone=0 JUCE_STANDALONE_APPLICATION=0 JUCE_SHARED_CODE=1)
target_include_directories(brenvik_test_juce_modules INTERFACE
  $<TARGET_PROPERTY:brenvik_test_juce_modules,INCLUDE_DIRECTORIES>)
# Debian's JUCE leaves its bundled image libraries out; they come from the system.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BRENVIK_TEST_JUCE_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
target_link_libraries(brenvik_test_juce_modules PUBLIC PkgConfig::BRENVIK_TEST_JUCE_IMAGES X11::X11 Threads::Threads ${CMAKE_DL_LIBS})
set_target_properties(brenvik_test_juce_modules PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  C_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# The modules' own sources are not ours to warn about.
target_compile_options(brenvik_test_juce_modules PRIVATE -w)

function(brenvik_add_juce_test_plugin name)
  cmake_parse_arguments(ARG "SYNTH" "NAME;SOURCE;CODE" "CATEGORY" ${ARGN})
  if(ARG_SYNTH)
    set(_synth_args IS_SYNTH TRUE NEEDS_MIDI_INPUT TRUE)
  else()
    set(_synth_args IS_SYNTH FALSE NEEDS_MIDI_INPUT FALSE)
  endif()
  juce_add_plugin(${name}
    PRODUCT_NAME ${name}
    PLUGIN_NAME "${ARG_NAME}"
    COMPANY_NAME "Brenvik Test"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Bvnk
    PLUGIN_CODE ${ARG_CODE}
    FORMATS VST3
    VST3_CATEGORIES ${ARG_CATEGORY}
    ${_synth_args}
    COPY_PLUGIN_AFTER_BUILD FALSE)
  target_sources(${name} PRIVATE ${ARG_SOURCE})
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE brenvik_test_juce_modules)
  if(TARGET brenvik_warnings)
    target_link_libraries(${name} PRIVATE brenvik_warnings)
  endif()
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set_target_properties(${name}_VST3 PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "$<1:${BRENVIK_TEST_PLUGIN_DIR}/${name}.vst3/Contents/${_brenvik_vst3_arch}>")
  target_link_options(${name}_VST3 PRIVATE
    -Wl,-Bsymbolic
    "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/kit/exports.map")
  set(BRENVIK_TEST_PLUGIN_${name} "${BRENVIK_TEST_PLUGIN_DIR}/${name}.vst3" CACHE INTERNAL
    "Bundle of the ${name} test plug-in")
  set(BRENVIK_TEST_PLUGIN_TARGETS ${BRENVIK_TEST_PLUGIN_TARGETS} ${name}_VST3 PARENT_SCOPE)
endfunction()

brenvik_add_juce_test_plugin(BrenvikTestJuceSynth SYNTH NAME "Brenvik Test JUCE Synth" SOURCE juce/JuceSynth.cpp CODE BvJs CATEGORY Instrument Synth)
brenvik_add_juce_test_plugin(BrenvikTestJuceEcho NAME "Brenvik Test JUCE Echo" SOURCE juce/JuceEcho.cpp CODE BvJe CATEGORY Fx Delay)
