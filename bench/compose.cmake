# Compose: the RTF-to-HTML converter, the RTF reader and writer on a 1 MiB release, beside unrtf
# (a Debian RTF-to-HTML converter) on the same file in the same run.
if(TARGET qc_richtext)
  qc_add_bench(bench_richtext
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/RichTextBench.cpp
    LIBS qc_richtext Qt6::Gui)
endif()
# Spell checking on a 1 MiB release: a key typed at the end with the red underlining on and off,
# marking the whole document, a Spell Checking walk, and hunspell -l on the same text as the peer.
if(TARGET qc_spellcheck)
  qc_add_bench(bench_spellcheck
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/compose/SpellBench.cpp
    LIBS qc_spellcheck Qt6::Widgets Qt6::Test)
endif()
