# bench/tempo-outside.sh runs the real Soundrake program on a set of sounds made elsewhere.
add_custom_target(srk_bench_tempo_outside DEPENDS Soundrake)
