# Builds the front end (shell/web) with its own npm build and writes the asset
# table from what it outputs (its dist/ folder). Dependencies are installed
# with `npm ci` from the lockfile when node_modules is missing or older.
# The backend's address and publishable key (values of the build, empty by default)
# reach the pages' sign-in through the npm build's environment.
#   cmake -DWEB_DIR=dir -DNPM=npm -DOUTPUT=out.cc [-DBACKEND_URL=… -DPUBLISHABLE_KEY=…]
#         -P build_front_end.cmake
cmake_policy(VERSION 3.25)
set(installed "${WEB_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${WEB_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  set(ENV{PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD} 1)
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "npm ci in ${WEB_DIR} failed (${rc})")
  endif()
endif()
set(ENV{VORN_BACKEND_URL} "${BACKEND_URL}")
set(ENV{VORN_PUBLISHABLE_KEY} "${PUBLISHABLE_KEY}")
execute_process(COMMAND "${NPM}" run --silent build -- --quiet
                WORKING_DIRECTORY "${WEB_DIR}" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the front end's build in ${WEB_DIR} failed (${rc})")
endif()
set(INPUT_DIR "${WEB_DIR}/dist")
set(PLACEHOLDERS OFF)
include("${CMAKE_CURRENT_LIST_DIR}/make_asset_table.cmake")
