# The JUCE modules are compiled once into one static library that the app,
# the tests and the benchmarks all link.
add_library(brenvik_juce STATIC)

target_link_libraries(brenvik_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::BRENVIK_CODECS)

target_compile_definitions(brenvik_juce
  PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_VST=0
    JUCE_PLUGINHOST_AU=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_ARA=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # Tests pump the message loop while they wait; the program itself never runs modal loops.
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# Consumers see the same headers and definitions the modules were built with.
target_include_directories(brenvik_juce INTERFACE
  $<TARGET_PROPERTY:brenvik_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(brenvik_juce INTERFACE
  $<TARGET_PROPERTY:brenvik_juce,COMPILE_DEFINITIONS>)
set_target_properties(brenvik_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Warnings for our own targets only.
add_library(brenvik_warnings INTERFACE)
target_compile_options(brenvik_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wreorder
  -Wsign-compare -Wunused-parameter -Wno-missing-field-initializers)
