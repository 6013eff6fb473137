# Delivery: messages per second through our SMTP client against Postfix's smtp-sink, beside
# Postfix's own smtp-source in the same run; MX queries per second against dnsmasq.
qc_add_bench(bench_delivery
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/delivery/DeliveryBench.cpp
  LIBS qc_delivery Qt6::Core Qt6::Network)
