# The release-notes digest of a 1 MB page against python3-bs4 with html.parser doing the
# same extraction, measured in the same run:
#   scripts/build build-bench -DTOLVANE_BENCH=ON && build-bench/bench/bench_digest
# (or: cmake --build build-bench --target bench-digest)
if(TOLVANE_WITH_QT)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
  add_executable(bench_digest ${CMAKE_CURRENT_LIST_DIR}/digest_bench.cpp)
  target_link_libraries(bench_digest PRIVATE tolvane_update)
  target_compile_definitions(bench_digest PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
  tolvane_warnings(bench_digest)
  add_custom_target(bench-digest COMMAND bench_digest DEPENDS bench_digest USES_TERMINAL)
endif()
