# Potential integrals and CHELPG: BLAS (DGEMV, from every worker at once) and
# LAPACK (DGESV) from OpenBLAS, whose pthread build is safe to call from several
# threads; elepot_init sets it to one thread per call.
find_library(VEL_OPENBLAS_LIBRARY NAMES openblas REQUIRED)
target_link_libraries(velpoint_lib PUBLIC ${VEL_OPENBLAS_LIBRARY})

if(TARGET velpoint_lib)
  add_executable(potential_bench ${CMAKE_SOURCE_DIR}/bench/potential_bench.cpp)
  target_link_libraries(potential_bench PRIVATE velpoint_lib Threads::Threads)
endif()
