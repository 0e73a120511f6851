# `cmake --install <build> [--prefix P]`: the program in P/bin, its private
# shared libraries (whisper.cpp, ggml and its processor variants, sherpa-onnx,
# ONNX Runtime and the player's media backend) in P/lib/velmora where its
# relative run path finds them, and what the desktop looks for: the desktop
# entry, the icons in the hicolor theme and the AppStream metainfo, all named
# after the application id.
# `cpack -G DEB` in the build folder packs the same files for /usr.
set(VELMORA_PACKAGE_CONTACT "Velmora maintainers <maintainers@users.noreply.c-seed-ef3af7e8.example>" CACHE STRING
    "The Debian package's maintainer")
set(velmora_library_dir "lib/velmora")
set(velmora_desktop_dir "${PROJECT_SOURCE_DIR}/src/app/desktop")

# The build's own files carry the installed run paths too: a run path that
# is to be rewritten at install is padded with empty entries, and the loader
# takes an empty entry for the working folder, so that a program started from
# a folder holding a file named as one of its libraries would load that file.
install(TARGETS velmora RUNTIME DESTINATION bin)
set_target_properties(velmora PROPERTIES INSTALL_RPATH "$ORIGIN/../${velmora_library_dir}" BUILD_WITH_INSTALL_RPATH ON)

# The recogniser's libraries and ggml's processor variants, which ggml looks
# for beside itself.
foreach(library IN ITEMS whisper ggml ggml-base LISTS GGML_AVAILABLE_BACKENDS)
  if(TARGET ${library})
    # Their headers are for the build only.
    set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON PUBLIC_HEADER "")
    install(TARGETS ${library} LIBRARY DESTINATION ${velmora_library_dir} NAMELINK_SKIP)
  endif()
endforeach()
# The player's media backend, loaded by its whole path.
install(TARGETS velmora_player LIBRARY DESTINATION ${velmora_library_dir})
# The diarizer, loaded by its whole path (Installation::privateLibrary), and
# ONNX Runtime, which it finds beside itself.
install(FILES "${VELMORA_SHERPA_ONNX_DIR}/libsherpa-onnx-c-api.so" "${VELMORA_SHERPA_ONNX_DIR}/libonnxruntime.so"
        DESTINATION ${velmora_library_dir}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The icons, drawn at build time from the shapes the application draws.
install(DIRECTORY "${VELMORA_ICON_THEME_DIR}/" DESTINATION share/icons/hicolor)

# The desktop entry names the installed program by its whole path, which is
# known only when installing (the prefix can be given then).
set(velmora_desktop_template "${velmora_desktop_dir}/app.desktop.in")
install(CODE "
  set(VELMORA_APP_ID \"${VELMORA_APP_ID}\")
  set(velmora_desktop_template \"${velmora_desktop_template}\")
")
install(CODE [[
  # Exec holds the program as one quoted argument, in which `\`, `"`, `` ` ``
  # and `$` take a backslash and `%` is doubled; as in every value of the
  # entry, each backslash is then doubled.
  set(VELMORA_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/velmora")
  set(VELMORA_EXEC "${VELMORA_PROGRAM}")
  foreach(reserved "\\" "\"" "`" "$")
    string(REPLACE "${reserved}" "\\${reserved}" VELMORA_EXEC "${VELMORA_EXEC}")
  endforeach()
  string(REPLACE "%" "%%" VELMORA_EXEC "${VELMORA_EXEC}")
  set(VELMORA_EXEC "\"${VELMORA_EXEC}\"")
  foreach(value VELMORA_PROGRAM VELMORA_EXEC)
    string(REPLACE "\\" "\\\\" ${value} "${${value}}")
  endforeach()
  set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/${VELMORA_APP_ID}.desktop")
  message(STATUS "Installing: ${entry}")
  configure_file("${velmora_desktop_template}" "${entry}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
]])
# The release is dated by the build, as the changelog is (SOURCE_DATE_EPOCH when set).
string(TIMESTAMP VELMORA_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file("${velmora_desktop_dir}/app.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/desktop/${VELMORA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/desktop/${VELMORA_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
install(FILES "${velmora_desktop_dir}/copyright" DESTINATION share/doc/velmora)
# A stripping install (cpack, or cmake --install --strip) strips the
# prebuilt libraries too, which install(TARGETS) alone would not.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(library libsherpa-onnx-c-api.so libonnxruntime.so)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${velmora_library_dir}/\${library}\")
    endforeach()
  endif()
")
# The package's changelog, dated by the build (SOURCE_DATE_EPOCH when set).
string(TIMESTAMP VELMORA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${velmora_desktop_dir}/changelog.in" "${CMAKE_BINARY_DIR}/desktop/changelog" @ONLY)
file(ARCHIVE_CREATE OUTPUT "${CMAKE_BINARY_DIR}/desktop/changelog.gz" PATHS "${CMAKE_BINARY_DIR}/desktop/changelog"
     FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES "${CMAKE_BINARY_DIR}/desktop/changelog.gz" DESTINATION share/doc/velmora)
# The manual page, compressed as the system keeps them.
file(ARCHIVE_CREATE OUTPUT "${CMAKE_BINARY_DIR}/desktop/velmora.1.gz" PATHS "${velmora_desktop_dir}/velmora.1"
     FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
install(FILES "${CMAKE_BINARY_DIR}/desktop/velmora.1.gz" DESTINATION share/man/man1)

# The Debian package: its dependencies on shared libraries are computed by
# dpkg-shlibdeps; those the program loads by name when first needed (FFmpeg,
# libcurl, GIO), the runtime parts of Qt it does not link (QML modules, the
# player's GStreamer plugins) and xdg-open, through which Qt opens the Plaud
# login and other addresses in the browser, are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "velmora")
set(CPACK_PACKAGE_CONTACT "${VELMORA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps, transcribes and refines recorded conversations")
set(CPACK_PACKAGE_DESCRIPTION "velmora keeps an archive of recorded conversations on the computer,
transcribes them with speaker labels, refines the transcripts with a language
model and keeps several computers' archives in step through a storage bucket.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/src/app" "${VELMORA_SHERPA_ONNX_DIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libavformat59, libavcodec59, libswresample4, libswscale6, libavutil57, libcurl4, libglib2.0-0, libpulse0, qml6-module-qtqml, qml6-module-qtqml-models, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtquick-templates, qml6-module-qtqml-workerscript, qml6-module-qtmultimedia, qml6-module-qtquick-dialogs, qml6-module-qt-labs-folderlistmodel, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, xdg-utils")
include(CPack)
