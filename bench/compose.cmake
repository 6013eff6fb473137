# Compose: the RTF-to-HTML converter, the RTF reader and writer on a 1 MiB release, beside unrtf
# (a Debian RTF-to-HTML converter) on the same file in the same run.
if(TARGET qc_richtext)
  qc_add_bench(bench_richtext
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/RichTextBench.cpp
    LIBS qc_richtext Qt6::Gui)
endif()

# The Compose step on a 1 MiB release: load and save through RTF, AssemblePreview, the HTML and
# plain-text bodies, and typing a character at the end.
if(TARGET qc_compose)
  qc_add_bench(bench_compose
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/ComposeBench.cpp
    LIBS qc_compose Qt6::Widgets Qt6::Test)
endif()
