# Benchmark of the electrostatic potential (built, not run as a test).
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/potential_bench.cpp)
  add_executable(potential_bench ${CMAKE_SOURCE_DIR}/bench/potential_bench.cpp)
  target_link_libraries(potential_bench PRIVATE velpoint_lib Threads::Threads)
  target_compile_definitions(potential_bench PRIVATE VEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
