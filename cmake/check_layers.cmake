# Fails when a front-end reaches past app/: the window, the command line and
# the Excel engine use the converter through app/'s headers only, so that no
# front-end grows a second copy of a reader's or the model's rules.
#
#   cmake -DROOT=<source tree> [-DFRONT_ENDS="app/gui;app/cli;app/excel"] -P check_layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "check_layers: ROOT is not set")
endif()
if(NOT FRONT_ENDS)
  set(FRONT_ENDS app/gui app/cli app/excel)
endif()
set(forbidden "workbook|biff|openxml")

set(violations "")
foreach(front_end IN LISTS FRONT_ENDS)
  file(GLOB_RECURSE sources "${ROOT}/${front_end}/*.h" "${ROOT}/${front_end}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      string(APPEND violations "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "A front-end includes the library's own headers; use app/ instead:${violations}")
endif()
