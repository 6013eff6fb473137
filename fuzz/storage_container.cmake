# Fuzzers of the stream container: loading a body, and -lh5- decompression.
qc_add_fuzzer(ContainerLoadFuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContainerLoadFuzzer.cpp LIBS qc_container)
qc_add_fuzzer(Lh5DecompressFuzzer SOURCES ${CMAKE_CURRENT_LIST_DIR}/Lh5DecompressFuzzer.cpp LIBS qc_container)
