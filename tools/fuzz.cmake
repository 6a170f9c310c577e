# libFuzzer harnesses (configure with -DVEL_FUZZ=ON and clang; build the
# target fuzzers; tools/fuzz.sh runs them). Harnesses land in <build>/fuzz.
add_custom_target(fuzzers)

# vel_fuzz(<name> <source> [EXIT] LIBS <libs...>)
# EXIT: the code under test may still end the process on bad input; the
# harness turns such an end into an exception (util/fuzz/fuzz_exit.h).
function(vel_fuzz name source)
  cmake_parse_arguments(VF "EXIT" "" "LIBS" ${ARGN})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${VF_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(VF_EXIT)
    target_link_options(${name} PRIVATE -Wl,--wrap=exit,--wrap=_exit,--wrap=fopen,--wrap=fclose,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=strdup)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
endfunction()

vel_fuzz(logsift_job_fuzz logsift/fuzz/logsift_job_fuzz.cpp LIBS logsift_lib)
vel_fuzz(velpoint_moldata_fuzz velpoint/fuzz/velpoint_moldata_fuzz.cpp EXIT LIBS velpoint_lib)
vel_fuzz(velpoint_input_fuzz velpoint/fuzz/velpoint_input_fuzz.cpp EXIT LIBS velpoint_lib)
vel_fuzz(results_reader_fuzz velmol/core/fuzz/results_reader_fuzz.cpp LIBS velmol_core)
vel_fuzz(build_file_fuzz velmol/core/fuzz/build_file_fuzz.cpp LIBS velmol_core)
vel_fuzz(fragment_fuzz velmol/core/fuzz/fragment_fuzz.cpp LIBS velmol_core)
vel_fuzz(traj_grid_fuzz velmol/core/fuzz/traj_grid_fuzz.cpp LIBS velmol_core)
vel_fuzz(config_fuzz velmol/core/fuzz/config_fuzz.cpp LIBS velmol_core)
vel_fuzz(job_files_fuzz velmol/core/fuzz/job_files_fuzz.cpp LIBS velmol_core)
vel_fuzz(geomrelax_input_fuzz geomrelax/fuzz/geomrelax_input_fuzz.cpp EXIT LIBS geomrelax_lib)
