# Mavlet's conversion benchmark (bench/convert.sh) runs the Mavlet program itself.
if(TARGET Mavlet)
  add_custom_target(mav_bench_convert)
  add_dependencies(mav_bench_convert Mavlet)
endif()
