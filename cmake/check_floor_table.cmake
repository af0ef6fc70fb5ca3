# Compares the README's Layout table with the build's floors: the same folders, in the same order,
# then the executable's. Run as: cmake -DREADME=<README.md> -DFLOORS=<floor,floor,...> -P <this file>.
file(STRINGS "${README}" rows REGEX "^\\| `src/[^`]+/` \\|")
set(listed)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\\| `src/([^`]+)/` \\|.*" "\\1" folder "${row}")
  list(APPEND listed "${folder}")
endforeach()
string(REPLACE "," ";" expected "${FLOORS}")
list(APPEND expected runner)
if(NOT listed STREQUAL expected)
  string(REPLACE ";" " " listed_text "${listed}")
  string(REPLACE ";" " " expected_text "${expected}")
  message(FATAL_ERROR "The README's floor table does not follow the build's floors.\n"
                      "  README: ${listed_text}\n  build:  ${expected_text}")
endif()
