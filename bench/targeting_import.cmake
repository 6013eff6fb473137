# Contact import: 100,000 lines of an address-book export read, split and posted into
# "My Contacts", through the import alone and through the window, the tree reloaded afterwards;
# Python's csv module reads the same file in the same run.
qc_add_bench(bench_import SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/targeting/ImportBench.cpp
             LIBS qc_targeting Qt6::Widgets)
