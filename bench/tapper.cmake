# Pulsewick benchmarks (bench/tempo-store.sh); sources live with the program.
add_executable(pw_bench_tag ${CMAKE_SOURCE_DIR}/tapper/bench/tag_bench.cpp)
target_link_libraries(pw_bench_tag PRIVATE pw_bridge Qt6::Core)
