# Analysis benchmarks (bench/analyze.sh, bench/similar.sh, bench/similar-precision.sh); sources
# live with the analysis layer.
add_executable(srk_bench_analysis ${CMAKE_SOURCE_DIR}/browser/analysis/bench/analysis_bench.cpp)
target_link_libraries(srk_bench_analysis PRIVATE srk_analysis)
