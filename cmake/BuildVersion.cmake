# The build's version, from the repository: QC_PACKAGE_VERSION is the program's version with the
# number of commits as its third part (4.3.812, growing with every commit, so a newer package
# upgrades an older one) and QC_BUILD_REVISION the commit ("31f82c9", "+" when the tree has
# changes not committed). Without git: 4.3.0 and "unknown".
#
# Included with QC_SOURCE_DIR set, it sets the two variables. Run as a script
# (cmake -DQC_SOURCE_DIR=... -DQC_VERSION=4.3 -DOUTPUT=.../BuildVersion.h -P BuildVersion.cmake)
# it writes the header the program prints its version from, only when its text changes.
function(qc_build_version source_dir base_version)
  set(count 0)
  set(revision unknown)
  find_program(QC_GIT git)
  if(QC_GIT)
    execute_process(COMMAND ${QC_GIT} -C ${source_dir} rev-list --count HEAD
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND out MATCHES "^[0-9]+$")
      set(count ${out})
      execute_process(COMMAND ${QC_GIT} -C ${source_dir} rev-parse --short=7 HEAD
                      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${QC_GIT} -C ${source_dir} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(changes)
        string(APPEND revision "+")
      endif()
    endif()
  endif()
  set(QC_PACKAGE_VERSION ${base_version}.${count} PARENT_SCOPE)
  set(QC_BUILD_REVISION ${revision} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT)
  qc_build_version(${QC_SOURCE_DIR} ${QC_VERSION})
  string(CONCAT text "// Written by cmake/BuildVersion.cmake at build time.\n#pragma once\n"
         "inline constexpr const char* kPackageVersion = \"${QC_PACKAGE_VERSION}\";\n"
         "inline constexpr const char* kBuildRevision = \"${QC_BUILD_REVISION}\";\n")
  set(old "")
  if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${OUTPUT} "${text}")
  endif()
endif()
