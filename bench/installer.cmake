# Installer benchmark (bench/install.sh): the install routine against cp -a; its source lives
# with the routine.
add_executable(installer_bench ${CMAKE_SOURCE_DIR}/installtool/bench/install_bench.cpp)
target_link_libraries(installer_bench PRIVATE installtool_routines Qt6::Core)
