# Mavlet benchmarks (bench/tag-insert.sh); sources live with the code they measure.
if(TARGET mav_mpeg4)
  add_executable(mav_bench_tag_insert ${CMAKE_SOURCE_DIR}/converter/mpeg4/bench/tag_insert_bench.cpp)
  target_link_libraries(mav_bench_tag_insert PRIVATE mav_mpeg4)
endif()
