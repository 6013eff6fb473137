# Hostile table file sets opened, walked, verified and changed.
qc_add_fuzzer(TableFilesFuzzer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TableFilesFuzzer.cpp
  LIBS qc_tables)
