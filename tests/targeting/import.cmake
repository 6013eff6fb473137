# Importing contacts and the removed-addresses list: the text side alone, the import and the
# removed-addresses table over real tables, and the two windows.
qc_add_test(test_targeting_import_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestImportText.cpp
            LIBS qc_import_text)
qc_add_test(test_targeting_import
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestContactImport.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ImportTestSupport.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/MediaFixture.cpp
            LIBS qc_targeting_core qc_testsupport MAIN core)
qc_add_test(test_targeting_import_window
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestImportContactsWindow.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ImportTestSupport.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/MediaFixture.cpp
            LIBS qc_targeting qc_testsupport MAIN gui)
qc_add_test(test_targeting_removed_window
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestRemovedAddressesWindow.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/ImportTestSupport.cpp
                    ${CMAKE_CURRENT_LIST_DIR}/MediaFixture.cpp
            LIBS qc_targeting qc_testsupport MAIN gui)
foreach(test test_targeting_import test_targeting_import_window test_targeting_removed_window)
  target_compile_definitions(${test} PRIVATE QC_TABLE_TOOL="$<TARGET_FILE:qctable>")
  add_dependencies(${test} qctable)
endforeach()
