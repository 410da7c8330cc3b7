# bench_phonesim: a full hierarchy read of the chat list through Debian's real adb server,
# with the simulated phone's own share of that time. Run: scripts/phonesim-bench
if(TARGET phonesim_model AND TARGET tolvane_testsupport)
  add_executable(bench_phonesim ${CMAKE_CURRENT_LIST_DIR}/phonesim_bench.cpp)
  target_link_libraries(bench_phonesim PRIVATE phonesim_model tolvane_testsupport)
  tolvane_warnings(bench_phonesim)
  set_target_properties(bench_phonesim PROPERTIES AUTOMOC OFF)
endif()
