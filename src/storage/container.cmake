# The stream container with its -lh5- compression and Blowfish cipher: standard C++ only, so the
# tools and the fuzzers link it alone.
add_library(qc_container STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ByteStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Blowfish.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlowfishTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DecimalText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5DecodeTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5Decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5Encoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5HuffmanCode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5MatchFinder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Lh5SymbolTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamContainer.cpp)
target_link_libraries(qc_container PUBLIC qc_core)
target_include_directories(qc_container PUBLIC ${CMAKE_SOURCE_DIR}/src)
set_target_properties(qc_container PROPERTIES POSITION_INDEPENDENT_CODE ON)
if(QC_FUZZ)
  # Fuzzing keeps every run short: hostile lengths are refused beyond 16 MiB instead of 256 MiB.
  target_compile_definitions(qc_container PRIVATE QC_LH5_MAX_DECODED=16777216u)
endif()
