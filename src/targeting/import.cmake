# Importing contacts and the removed-addresses list. qc_import_text (standard C++, also fuzzed):
# the delimited-line splitter, the import-file reader and the column-title recognition. The
# import into a table and the removed-addresses table join the targeting core; their windows
# join the widget library.
add_library(qc_import_text STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CSVStringInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImportFields.cpp
)
target_link_libraries(qc_import_text PUBLIC qc_core)
target_include_directories(qc_import_text PUBLIC ${CMAKE_SOURCE_DIR}/src)

target_sources(qc_targeting_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ContactImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovedAddresses.cpp
)
target_link_libraries(qc_targeting_core PUBLIC qc_import_text)

target_sources(qc_targeting PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ImportContactsWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RemovedAddressesWindow.cpp
)
