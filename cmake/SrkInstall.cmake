# Install rules shared by the suite's programs: where a desktop program, its desktop entry,
# AppStream metainfo and icon go under the install prefix, and where a privileged helper goes.
# Not the place for a program's own resources: each program installs those from its folder.
include(GNUInstallDirs)

# The suite's documents (the manual, the licence, the Debian package's copyright and changelog):
# where Debian and the other distributions keep a package's documentation.
set(SRK_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/soundrake-suite)

# The icons of every program, drawn by icons/make-icons.py: hicolor/<size>/apps/<app id>.png
# and hicolor/scalable/apps/<app id>.svg.
set(SRK_ICON_DIR ${CMAKE_CURRENT_LIST_DIR}/../icons/hicolor)

# srk_install_desktop_app(TARGET <exe> APP_ID <id> [DESKTOP <file>] [METAINFO <file>])
#
# Installs the program into bin/, its icon (every size drawn for APP_ID) into
# share/icons/hicolor/, the desktop entry as share/applications/<APP_ID>.desktop and the
# metainfo as share/metainfo/<app id in lower case>.metainfo.xml. Relative file names are taken from the
# calling folder. A program with no icon drawn stops the configuration: a desktop entry
# would point at an icon that is not there. The entry's Exec= and TryExec= name the program
# by its installed path (see SrkDesktopEntry.cmake), so it launches whether or not the
# prefix's bin/ is on the session's PATH.
function(srk_install_desktop_app)
  cmake_parse_arguments(ARG "" "TARGET;APP_ID;DESKTOP;METAINFO" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_APP_ID)
    message(FATAL_ERROR "srk_install_desktop_app needs TARGET and APP_ID")
  endif()
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  srk_install_icon(${ARG_APP_ID})
  if(ARG_DESKTOP)
    get_filename_component(desktop ${ARG_DESKTOP} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    install(CODE "
      set(SRK_DESKTOP_SOURCE [[${desktop}]])
      set(SRK_DESKTOP_PROGRAM [[$<TARGET_FILE_NAME:${ARG_TARGET}>]])
      set(SRK_DESKTOP_PROGRAM_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${ARG_TARGET}>\")
      set(SRK_DESKTOP_DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${ARG_APP_ID}.desktop\")
      include([[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/SrkDesktopEntry.cmake]])")
  endif()
  if(ARG_METAINFO)
    # Named after its component id, the app id in lower case (as AppStream recommends); it
    # launches the entry by its desktop id.
    string(TOLOWER ${ARG_APP_ID} component_id)
    install(FILES ${ARG_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
            RENAME ${component_id}.metainfo.xml)
  endif()
endfunction()

# srk_install_icon(<app id>): every drawn size of that icon into share/icons/hicolor.
function(srk_install_icon app_id)
  file(GLOB icons RELATIVE ${SRK_ICON_DIR} ${SRK_ICON_DIR}/*/apps/${app_id}.png
       ${SRK_ICON_DIR}/*/apps/${app_id}.svg)
  if(NOT icons)
    message(FATAL_ERROR "No icon drawn for ${app_id} in ${SRK_ICON_DIR} (see icons/make-icons.py)")
  endif()
  foreach(icon ${icons})
    get_filename_component(folder ${icon} DIRECTORY)
    install(FILES ${SRK_ICON_DIR}/${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder})
  endforeach()
endfunction()

# srk_install_privileged_tool(TARGET <exe> ACTION_ID <id> MESSAGE <text> [DESCRIPTION <text>])
#
# Installs a helper that another program starts with administrator rights through pkexec:
# the program into libexec/, and a polkit action (share/polkit-1/actions/<ACTION_ID>.policy)
# naming its installed path, so that the password dialog shows MESSAGE. The action asks for an
# administrator's password once and keeps the authorization for a few minutes (auth_admin_keep),
# so one installer run asks once. pkexec uses the action only for the installed path: a copy
# anywhere else falls under the generic exec action, which asks every time. polkitd reads
# actions only from /usr/share/polkit-1/actions, so the action is installed only with the
# prefix /usr (the Debian package, a staged install); under another prefix (~/.local,
# /usr/local) it would be read by nobody, and the tool runs under the generic action.
function(srk_install_privileged_tool)
  cmake_parse_arguments(ARG "" "TARGET;ACTION_ID;MESSAGE;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "Install software with administrator rights")
  endif()
  if(NOT ARG_TARGET OR NOT ARG_ACTION_ID OR NOT ARG_MESSAGE)
    message(FATAL_ERROR "srk_install_privileged_tool needs TARGET, ACTION_ID and MESSAGE")
  endif()
  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
  if(NOT ARG_ACTION_ID MATCHES "^[a-zA-Z0-9.-]+$")
    message(FATAL_ERROR "srk_install_privileged_tool: ${ARG_ACTION_ID} is not an action id")
  endif()
  # The action names the tool by its installed path, which is known only at install time
  # (`cmake --install --prefix P`, or /usr inside the Debian package). The message and the
  # path are written into XML, escaped.
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/polkit-action.policy.in)
  install(CODE "
    function(srk_xml_escape var text)
      string(REPLACE \"&\" \"&amp;\" text \"\${text}\")
      string(REPLACE \"<\" \"&lt;\" text \"\${text}\")
      string(REPLACE \">\" \"&gt;\" text \"\${text}\")
      set(\${var} \"\${text}\" PARENT_SCOPE)
    endfunction()
    set(SRK_ACTION_ID [[${ARG_ACTION_ID}]])
    srk_xml_escape(SRK_ACTION_MESSAGE [[${ARG_MESSAGE}]])
    srk_xml_escape(SRK_ACTION_DESCRIPTION [[${ARG_DESCRIPTION}]])
    srk_xml_escape(SRK_TOOL_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/$<TARGET_FILE_NAME:${ARG_TARGET}>\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(policy \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/polkit-1/actions/${ARG_ACTION_ID}.policy\")
      message(STATUS \"Installing: \${policy}\")
      configure_file([[${template}]] \"\${policy}\" @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${policy}\")
    else()
      message(STATUS \"Not installing the polkit action ${ARG_ACTION_ID}: polkitd reads actions only from /usr/share/polkit-1/actions (pkexec asks for the password each time)\")
    endif()")
endfunction()

# srk_add_man_page(TARGET <exe> DESCRIPTION <one line>)
#
# Makes the program's manual page from its own --help and --version with help2man when the
# program is built, and installs it gzipped into share/man/man1 (as Debian expects: the
# smallest gzip, without a time stamp). The program answers both without a display.
find_program(SRK_HELP2MAN help2man)
find_program(SRK_GZIP gzip)
function(srk_add_man_page)
  cmake_parse_arguments(ARG "" "TARGET;DESCRIPTION" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "srk_add_man_page needs TARGET and DESCRIPTION")
  endif()
  # Sanitizer and fuzzing builds are for tests: their programs may report at exit.
  if(SRK_SANITIZE OR SRK_TSAN OR SRK_FUZZ)
    return()
  endif()
  if(NOT SRK_HELP2MAN OR NOT SRK_GZIP)
    message(WARNING "help2man or gzip is missing (scripts/deps.sh installs them): no manual page for ${ARG_TARGET}")
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${ARG_TARGET}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${SRK_HELP2MAN} --no-info --section=1 --name=${ARG_DESCRIPTION} --output=${page}
            $<TARGET_FILE:${ARG_TARGET}>
    COMMAND ${SRK_GZIP} -9nf ${page}
    DEPENDS ${ARG_TARGET}
    COMMENT "Manual page of ${ARG_TARGET}"
    VERBATIM)
  add_custom_target(${ARG_TARGET}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
