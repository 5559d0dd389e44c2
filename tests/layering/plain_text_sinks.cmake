# Fails when a view shows text without the kit's plain-text path: labels are made by plainLabel(), tooltips
# are set through setPlainToolTip() / showPlainToolTip() / plainToolTip(). A label made directly would guess
# rich text from someone's display name; a tooltip always does.
#   cmake -DSRC=<path to src> -P plain_text_sinks.cmake
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(REMOVE_ITEM files "widgets/plain_text.cpp")
set(faults "")
foreach(file ${files})
  file(STRINGS "${SRC}/${file}" hits REGEX "new QLabel[;(]|setToolTip\\(|QToolTip::showText|new QMessageBox|QMessageBox::")
  foreach(line ${hits})
    string(STRIP "${line}" line)
    string(APPEND faults "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "text shown without the plain-text helpers (widgets/plain_text.h):${faults}")
endif()
