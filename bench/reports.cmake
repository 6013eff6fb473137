# Reports: paginating a 1 MiB release into the print preview, and paging through the preview
# window. `bench_reports --printer` records against Debian's PDF printer in a private cupsd
# (as root) instead of the screen.
qc_add_bench(bench_reports
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reports/PreviewBench.cpp
          ${CMAKE_SOURCE_DIR}/tests/reports/CupsSpooler.cpp
  LIBS qc_reports qc_testsupport Qt6::Widgets)
target_include_directories(bench_reports PRIVATE ${CMAKE_SOURCE_DIR}/tests/reports)
