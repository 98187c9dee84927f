# The build's revision stamp: record/revision.cmake run in a scratch git
# checkout. A file git does not track leaves the revision clean; a changed
# tracked file marks it "-dirty".
#   cmake -DGIT_EXECUTABLE=... -DSCRIPT=.../revision.cmake -DWORK_DIR=... -P revision_test.cmake

set(repo ${WORK_DIR}/checkout)
set(header ${WORK_DIR}/build_revision.h)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${repo})

function(git)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${repo} -c user.name=test
                          -c user.email=test@example.invalid -c commit.gpgsign=false ${ARGN}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "git ${ARGN}: ${error}")
  endif()
endfunction()

# Runs the script and returns the revision it wrote, in `out`.
function(stamped_revision out)
  execute_process(COMMAND ${CMAKE_COMMAND} -DGIT_EXECUTABLE=${GIT_EXECUTABLE}
                          -DSOURCE_DIR=${repo} -DOUTPUT=${header} -P ${SCRIPT}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "revision.cmake failed")
  endif()
  file(STRINGS ${header} line REGEX "QUORVEX_REVISION")
  string(REGEX REPLACE ".*QUORVEX_REVISION \"([^\"]*)\".*" "\\1" revision "${line}")
  set(${out} "${revision}" PARENT_SCOPE)
endfunction()

function(expect what actual pattern)
  if(NOT actual MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: revision \"${actual}\" does not match ${pattern}")
  endif()
  message(STATUS "${what}: ${actual}")
endfunction()

git(init -q)
file(WRITE ${repo}/tracked.txt "one\n")
git(add tracked.txt)
git(commit -q -m first)

stamped_revision(clean)
expect("committed tree" "${clean}" "^[0-9a-f]+$")

file(WRITE ${repo}/gcc.json "{}\n")
stamped_revision(untracked)
expect("untracked record in the checkout" "${untracked}" "^${clean}$")

file(WRITE ${repo}/new.txt "staged\n")
git(add new.txt)
stamped_revision(staged)
expect("new file staged" "${staged}" "^${clean}-dirty$")
git(rm -q --cached new.txt)

file(WRITE ${repo}/tracked.txt "two\n")
stamped_revision(modified)
expect("tracked file changed" "${modified}" "^${clean}-dirty$")

file(REMOVE_RECURSE ${WORK_DIR})
