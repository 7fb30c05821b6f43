# Runs the bench's browser tests: installs playwright-core from the committed
# lock file when node_modules lacks the pinned version, then runs the script.
#   cmake -DSIM=avistack-sim -DMODULE=libavistack.so -DDIR=tests/bench -P run.cmake
#   cmake -DSIM=avistack-sim -DMODULE=avistack.dll -DWINDOWS_SIM=avistack-sim.exe -DDIR=tests/bench -P run.cmake
#   cmake -DINSTALL_ONLY=ON -DDIR=tests/bench -P run.cmake
# The second runs the same cases against the DLL, in the Windows host under Wine;
# the third only installs.
foreach(tool node npm)
  find_program(${tool}_path ${tool})
  if(NOT ${tool}_path)
    message(FATAL_ERROR "${tool} is missing; tools/ensure-deps.sh installs it")
  endif()
endforeach()

file(READ ${DIR}/package.json manifest)
string(JSON wanted GET "${manifest}" dependencies playwright-core)
set(installed "")
if(EXISTS ${DIR}/node_modules/playwright-core/package.json)
  file(READ ${DIR}/node_modules/playwright-core/package.json installed_manifest)
  string(JSON installed GET "${installed_manifest}" version)
endif()
if(NOT installed STREQUAL wanted)
  message(STATUS "installing playwright-core ${wanted} in ${DIR}")
  execute_process(
    COMMAND ${npm_path} ci --no-audit --no-fund --loglevel=error
    WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "npm ci failed in ${DIR}")
  endif()
endif()

if(INSTALL_ONLY)
  return()
endif()

# -DSCRIPT=NAME.js -DPAGE=FILE runs that script on a page instead.
if(SCRIPT)
  execute_process(
    COMMAND ${node_path} ${SCRIPT} ${PAGE}
    WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${SCRIPT} failed")
  endif()
  return()
endif()

set(windows_args)
if(WINDOWS_SIM)
  set(windows_args --windows-sim ${WINDOWS_SIM})
endif()
set(faulty_args)
if(FAULTY)
  set(faulty_args --faulty ${FAULTY})
endif()
execute_process(
  COMMAND ${node_path} bench_test.js --sim ${SIM} --module ${MODULE} ${windows_args} ${faulty_args}
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the bench's browser tests failed")
endif()
