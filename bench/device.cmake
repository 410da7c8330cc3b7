# Benchmarks of the device layer (scripts/bench device_xpath device_adb runs them):
#   device_xpath_bench   the passes' XPath queries over a 60 kB chat-list tree, against
#                        python3-lxml on the same tree and queries; prints the ratios.
#   device_adb_bench     a shell round trip through the adb server from our client,
#                        against a raw client of the host protocol (bench/adb_raw_client.*),
#                        with the adb program and the Node client @devicefarmer/adbkit
#                        shown beside them, on the same device (bench/device_adb_bench.sh
#                        brings up the simulated phone at Android 6.0.1 and 9 and runs it).
add_executable(device_xpath_bench ${CMAKE_CURRENT_LIST_DIR}/device_xpath_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/device_chat_list.cpp)
target_link_libraries(device_xpath_bench PRIVATE tolvane_device)
target_compile_definitions(device_xpath_bench PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
tolvane_warnings(device_xpath_bench)

add_executable(device_adb_bench ${CMAKE_CURRENT_LIST_DIR}/device_adb_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/adb_raw_client.cpp)
target_link_libraries(device_adb_bench PRIVATE tolvane_device)
target_compile_definitions(device_adb_bench PRIVATE TOLVANE_BENCH_DIR="${CMAKE_CURRENT_LIST_DIR}")
tolvane_warnings(device_adb_bench)
