# The Debian package of the suite (`cpack -G DEB` in the build folder, or scripts/make-deb.sh):
# everything the install rules install, under /usr, with its library dependencies worked out
# by dpkg-shlibdeps from the installed programs. Include after every program's install rules.

set(SRK_PACKAGE_MAINTAINER "The Soundrake developers <soundrake@users.noreply.github.com>"
    CACHE STRING "Maintainer line of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME soundrake-suite)
set(CPACK_PACKAGE_VENDOR "The Soundrake developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${SRK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop audio utilities: sample browser and more")
# The long description (the summary above is its first line in the package), in lines short
# enough for package managers to show as they are.
set(CPACK_PACKAGE_DESCRIPTION "Soundrake browses and auditions libraries of audio samples and loops:
a column browser of folders and playable audio files, instant playback
with speed, volume, loop and play-all, tempo from a beat count or taps,
renaming with the tempo, favorites, file comments, a header sample-rate
rewrite and a whole-tree search.
Mavlet converts dropped audio files and folders into tagged AAC files.
Pulsewick is a floating tap-tempo panel over the music player that
writes the tempo into the playing track.
The installer runs script-driven installer packages, with installtool
doing the privileged work through pkexec.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release programs without their debugging sections; the build keeps them.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME soundrake-suite)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SRK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Programs the suite starts, which shlibdeps cannot see: pkexec starts installtool.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pkexec")
# The menu and the icon theme pick the new files up through the triggers of
# desktop-file-utils and hicolor-icon-theme; no maintainer scripts are needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")

# The package's copyright (machine-readable, naming the licence) and changelog, where Debian
# keeps them; the changelog gzipped at the highest level and without a time stamp.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/package/changelog RESULT_VARIABLE gzipped)
if(NOT gzipped EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the package's changelog")
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/package/changelog.gz
        DESTINATION ${SRK_DOC_DESTINATION})

include(CPack)
