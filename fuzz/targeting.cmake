# Targeting: import files come from address books, spreadsheets and anywhere else; the reader,
# the record cutting, the line splitter and the title recognition take them as they are.
qc_add_fuzzer(fuzz_import_text
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/targeting/ImportTextFuzzer.cpp
  LIBS qc_import_text)
