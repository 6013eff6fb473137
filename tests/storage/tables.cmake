# Tests of the table engine, the table component and the table tools.
qc_add_test(TestTableEngine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTableEngine.cpp
  LIBS qc_tables
  TIMEOUT 120)
qc_add_test(TestKeyComparer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestKeyComparer.cpp
  LIBS qc_tables)
qc_add_test(TestMiniTable
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestMiniTable.cpp
  LIBS qc_tables)
qc_add_test(TestTableKill
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTableKill.cpp
  LIBS qc_tables
  TIMEOUT 300)
qc_add_test(TestTableFormat
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTableFormat.cpp
  LIBS qc_tables)
qc_add_test(TestTableTools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestTableTools.cpp
  LIBS qc_tables qc_container)
target_compile_definitions(TestTableTools PRIVATE QC_TABLE_TOOL="$<TARGET_FILE:qctable>")
add_dependencies(TestTableTools qctable qc_data_files)
