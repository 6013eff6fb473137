# Start-up of the program to its first shown main window.
qc_add_bench(bench_startup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StartupBench.cpp LIBS Qt6::Core)
add_dependencies(bench_startup quillcast)
