# Benchmarks of the stream container's coder and cipher, with lhasa and OpenSSL as peers.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
qc_add_bench(ContainerBench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ContainerBench.cpp
  LIBS qc_container qc_container_testdata OpenSSL::Crypto)
