# Installs a desktop entry whose Exec= and TryExec= name the program by its installed path
# (run by srk_install_desktop_app at install time, when the prefix is known). A bare name works
# only when the prefix's bin/ is on the PATH of the session, which for ~/.local/bin is often
# not the case until the next login.
#   SRK_DESKTOP_SOURCE        the entry as written in the source tree (Exec=PROGRAM ...)
#   SRK_DESKTOP_PROGRAM       the program's file name
#   SRK_DESKTOP_PROGRAM_PATH  its installed path
#   SRK_DESKTOP_DESTINATION   where the entry goes (with DESTDIR)

if(SRK_DESKTOP_PROGRAM_PATH MATCHES "[\n\r]")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break: ${SRK_DESKTOP_PROGRAM_PATH}")
endif()

# Exec= quoting (Desktop Entry Specification, "The Exec key"): a path with any character beyond
# these is put in double quotes, with ", `, $ and \ escaped by a backslash; % is doubled. The
# value is then a desktop-file string, in which a backslash is written twice.
set(exec "${SRK_DESKTOP_PROGRAM_PATH}")
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
  string(REPLACE "\\" "\\\\" exec "${exec}")
endif()
string(REPLACE "%" "%%" exec "${exec}")
if(SRK_DESKTOP_PROGRAM_PATH MATCHES "%")
  # Right by the Desktop Entry Specification, but GLib looks for the program before it turns %% into %.
  message(WARNING "${SRK_DESKTOP_PROGRAM_PATH} holds a %: desktops built on GLib will not start it from its entry")
endif()
# TryExec= is a plain string: only its backslashes are escaped.
string(REPLACE "\\" "\\\\" tryexec "${SRK_DESKTOP_PROGRAM_PATH}")

file(READ "${SRK_DESKTOP_SOURCE}" entry)
set(entry "\n${entry}")
set(before "${entry}")
foreach(end " " "\n")
  string(REPLACE "\nExec=${SRK_DESKTOP_PROGRAM}${end}" "\nExec=${exec}${end}" entry "${entry}")
endforeach()
if(entry STREQUAL before)
  message(FATAL_ERROR "${SRK_DESKTOP_SOURCE}: no Exec=${SRK_DESKTOP_PROGRAM} line to complete")
endif()
string(REPLACE "\nTryExec=${SRK_DESKTOP_PROGRAM}\n" "\nTryExec=${tryexec}\n" entry "${entry}")
string(SUBSTRING "${entry}" 1 -1 entry)

message(STATUS "Installing: ${SRK_DESKTOP_DESTINATION}")
file(WRITE "${SRK_DESKTOP_DESTINATION}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${SRK_DESKTOP_DESTINATION}")
