# `cmake --install`: the desktop program with what it reads at run time.
# The program looks for its library and its resources (CHANGELOG.md) beside
# itself, in <prefix>/lib/quillbeacon and <prefix>/share/quillbeacon for
# <prefix>/bin/quillbeacon, so these folders are fixed. A desktop entry and
# the icons put it in the desktop's menus.
set(qb_app_id com.korvane.quillbeacon)
install(TARGETS quillbeacon RUNTIME DESTINATION bin)
install(TARGETS quillbeacon_full LIBRARY DESTINATION lib/quillbeacon)
install(FILES ${PROJECT_SOURCE_DIR}/app/CHANGELOG.md DESTINATION share/quillbeacon)
foreach(icon IN ITEMS 32x32:32x32 128x128:128x128 128x128@2x:256x256)
  string(REPLACE ":" ";" icon ${icon})
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/${file}.png
    DESTINATION share/icons/hicolor/${size}/apps RENAME ${qb_app_id}.png)
endforeach()

# The entry names the program by its absolute path, which is known only once
# the prefix of the install is.
install(CODE "
  set(exec \"\${CMAKE_INSTALL_PREFIX}/bin/quillbeacon\")
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/applications/${qb_app_id}.desktop\")
  message(STATUS \"Installing: \${entry}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/quillbeacon.desktop.in\" \"\${entry}\" @ONLY)
")
