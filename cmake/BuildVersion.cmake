# The build's version, from the repository: QC_PACKAGE_VERSION is the program's version with the
# number of commits as its third part (4.3.812, growing with every commit, so a newer package
# upgrades an older one) and QC_BUILD_REVISION the commit ("31f82c9", "+" when the tree has
# changes not committed). Without git: 4.3.0 and "unknown".
#
# Run as a script (cmake -DQC_SOURCE_DIR=... -DQC_VERSION=4.3 -DOUTPUT=.../BuildVersion.h -P
# BuildVersion.cmake) at every build, it writes the header the program prints its version from,
# and beside it BuildVersion.cmake with the same two values for cpack, so the package carries the
# version of the program it holds; each only when its text changes.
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
  get_filename_component(folder ${OUTPUT} DIRECTORY)
  string(CONCAT values "set(QC_PACKAGE_VERSION ${QC_PACKAGE_VERSION})\n"
         "set(QC_BUILD_REVISION \"${QC_BUILD_REVISION}\")\n")
  foreach(pair "${OUTPUT}|text" "${folder}/BuildVersion.cmake|values")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 file)
    list(GET pair 1 content)
    set(old "")
    if(EXISTS ${file})
      file(READ ${file} old)
    endif()
    if(NOT old STREQUAL "${${content}}")
      file(WRITE ${file} "${${content}}")
    endif()
  endforeach()
endif()
