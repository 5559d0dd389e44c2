# A package or release build stops at configure time on a server address that is neither https:// nor this
# computer, and on an empty update key; the addresses a release may use pass that check.
#   cmake -DROOT=<source folder> -DWORK=<scratch folder> -P release_settings.cmake
cmake_policy(SET CMP0007 NEW)
set(key "0000000000000000000000000000000000000000000000000000000000000000")
# address | update key | the refusal expected, or "ok"
set(rows
  "http://chat.example.com|${key}|needs an https:// TALVO_BASE_URL"
  "http://localhost.evil.example|${key}|needs an https:// TALVO_BASE_URL"
  "https://chat.example.com||needs MUREL_UPDATE_PUBLIC_KEY"
  "https://chat.example.com|${key}|ok"
  "http://127.0.0.1:8001|${key}|ok"
  "http://[::1]:8001|${key}|ok")
set(faults "")
set(n 0)
foreach(row ${rows})
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 address)
  list(GET parts 1 updateKey)
  list(GET parts 2 expected)
  math(EXPR n "${n} + 1")
  set(dir "${WORK}/release-settings-${n}")
  file(REMOVE_RECURSE "${dir}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${ROOT}" -B "${dir}" -G Ninja -DMUREL_RELEASE=ON -DMUREL_BUILD_TESTS=OFF
            "-DTALVO_BASE_URL=${address}" "-DMUREL_UPDATE_PUBLIC_KEY=${updateKey}"
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${dir}")
  string(REPLACE "\n" " " said "${out} ${err}")
  string(REGEX REPLACE " +" " " said "${said}")
  if(expected STREQUAL "ok")
    if(NOT result EQUAL 0)
      string(APPEND faults "\n  ${address} with key '${updateKey}' was refused: ${said}")
    endif()
  elseif(result EQUAL 0 OR NOT said MATCHES "${expected}")
    string(APPEND faults "\n  ${address} with key '${updateKey}' was not refused with '${expected}'")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "release build settings:${faults}")
endif()
