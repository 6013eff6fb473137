# Delivery: the DNS response decoder and the SMTP reply reader take bytes from the network.
qc_add_fuzzer(fuzz_dns_response
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/delivery/DnsResponseFuzzer.cpp
  LIBS qc_delivery_wire)
qc_add_fuzzer(fuzz_smtp_reply
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/delivery/SmtpReplyFuzzer.cpp
  LIBS qc_delivery_wire)
