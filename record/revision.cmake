# Writes OUTPUT, a header defining QUORVEX_REVISION: the short commit of
# SOURCE_DIR, with "-dirty" when tracked files differ from it, or "" when
# SOURCE_DIR is not the top of a git checkout. Untracked files (a record or a
# report a run left in the checkout) do not change what gets built, so they
# do not make the revision dirty.
# Run with cmake -P at every build; the file is rewritten only on change.

set(revision "")
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --show-toplevel
                          --short HEAD
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(result EQUAL 0)
    string(REPLACE "\n" ";" lines "${output}")
    list(LENGTH lines count)
    if(count EQUAL 2)
      list(GET lines 0 top)
      list(GET lines 1 head)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
      # A source tree copied into some other checkout is not that checkout.
      if(top STREQUAL source)
        set(revision "${head}")
        execute_process(COMMAND ${GIT_EXECUTABLE} --no-optional-locks -C ${SOURCE_DIR}
                                status --porcelain --untracked-files=no
                        RESULT_VARIABLE result OUTPUT_VARIABLE changes ERROR_QUIET)
        if(NOT result EQUAL 0 OR NOT changes STREQUAL "")
          string(APPEND revision "-dirty")
        endif()
      endif()
    endif()
  endif()
endif()

set(content "// Generated at build time by record/revision.cmake; do not edit.
#pragma once

#define QUORVEX_REVISION \"${revision}\"
")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL content)
  file(WRITE ${OUTPUT} "${content}")
endif()
