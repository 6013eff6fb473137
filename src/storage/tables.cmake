# Table files and the table component: standard C++ only.
add_library(qc_tables STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BlobFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FieldValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexDirectory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IndexPageFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyComparer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MiniTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Real48.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableCreator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableDefinition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TableIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZeroSafeText.cpp
)
target_include_directories(qc_tables PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qc_tables PUBLIC qc_core)
