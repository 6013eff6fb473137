# The Target step: loading data files into the tree, checking a media type, keyword search.
qc_add_bench(bench_targeting SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TargetBench.cpp
             LIBS qc_targeting Qt6::Widgets)
add_dependencies(bench_targeting qcgendata qc_data_files)
target_compile_definitions(bench_targeting PRIVATE
  QC_GENDATA="$<TARGET_FILE:qcgendata>" QC_DATA_SOURCE="${CMAKE_SOURCE_DIR}/tools/data")
