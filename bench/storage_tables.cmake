# Table engine and component against SQLite on 100,000 media records.
find_package(SQLite3 REQUIRED)
qc_add_bench(TableBench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TableBench.cpp ${CMAKE_SOURCE_DIR}/tools/MediaDataGenerator.cpp
  LIBS qc_tables qc_container SQLite::SQLite3)
target_include_directories(TableBench PRIVATE ${CMAKE_SOURCE_DIR}/tools)
