# Compose: the RTF-to-HTML converter and the RTF reader take release text from project files,
# including files written elsewhere.
qc_add_fuzzer(fuzz_scrooge
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/ScroogeFuzzer.cpp
  LIBS qc_rtf2html)
if(TARGET qc_richtext)
  # The reader keeps nothing between documents; its fuzzer must stay within 512 MB.
  qc_add_fuzzer(fuzz_rtf_reader
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/RtfReaderFuzzer.cpp
    LIBS qc_richtext
    RSS_LIMIT_MB 512)
endif()
