# The tempo analyser: its library (the FFT, the onset envelope, the estimate
# and, with the file reader, AnalyseFile), its tests natively and under Wine.
# Included from analysis/CMakeLists.txt after the reader's target.
set(_tempo_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(veloriant_tempo STATIC
  ${_tempo_dir}/fft.cpp
  ${_tempo_dir}/tempo_envelope.cpp
  ${_tempo_dir}/tempo_estimate.cpp
  ${_tempo_dir}/tempo_analysis.cpp)
target_include_directories(veloriant_tempo PUBLIC ${_tempo_dir})
if(TARGET veloriant_audiofile)
  target_sources(veloriant_tempo PRIVATE ${_tempo_dir}/tempo_file.cpp)
  target_link_libraries(veloriant_tempo PUBLIC veloriant_audiofile)
endif()

file(GLOB _tempo_tests CONFIGURE_DEPENDS ${_tempo_dir}/tests/tempo_*_test.cpp)
if(NOT WIN32)
  # kissfft is the FFT's reference, natively only (no MinGW package).
  find_path(KISSFFT_INCLUDE kissfft/kiss_fftr.h)
  find_library(KISSFFT_LIB kissfft-float)
  if(KISSFFT_INCLUDE AND KISSFFT_LIB)
    list(APPEND _tempo_tests ${_tempo_dir}/tests/fft_test.cpp)
  endif()
endif()
add_executable(tempo_tests ${_tempo_tests})
target_include_directories(tempo_tests PRIVATE ${_tempo_dir}/tests)
target_link_libraries(tempo_tests PRIVATE veloriant_tempo gtest_main)
if(NOT WIN32 AND KISSFFT_LIB)
  target_include_directories(tempo_tests PRIVATE ${KISSFFT_INCLUDE}/kissfft)
  target_link_libraries(tempo_tests PRIVATE ${KISSFFT_LIB})
endif()
add_test(NAME tempo_tests COMMAND tempo_tests)
