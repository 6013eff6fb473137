# Tests of the stream container, its -lh5- coder and its Blowfish cipher, with lhasa, jlha and
# OpenSSL as black-box peers.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
add_library(qc_container_testdata STATIC ${CMAKE_CURRENT_LIST_DIR}/ContainerTestData.cpp)
target_include_directories(qc_container_testdata PUBLIC ${CMAKE_CURRENT_LIST_DIR})

qc_add_test(TestLh5Codec
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLh5Codec.cpp
  LIBS qc_container qc_container_testdata
  TIMEOUT 120)

qc_add_test(TestStreamContainer
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestStreamContainer.cpp
  LIBS qc_container qc_container_testdata
  TIMEOUT 60)

qc_add_test(TestBlowfish
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestBlowfish.cpp
  LIBS qc_container qc_container_testdata OpenSSL::Crypto
  TIMEOUT 60)

qc_add_test(TestLh5Peers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TestLh5Peers.cpp
  LIBS qc_container qc_container_testdata
  TIMEOUT 120)
