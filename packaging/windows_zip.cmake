# The Windows release archive, build/windows/Framsel-<version>-windows-x64.zip,
# made with every build of the windows preset (packaging/windows-zip.sh).
find_program(FRAMSEL_ZIP_PROGRAM zip REQUIRED)
find_program(FRAMSEL_GROFF_PROGRAM groff REQUIRED)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "no strip program for the Windows archive (binutils-mingw-w64-x86-64)")
endif()
set(FRAMSEL_WINDOWS_ZIP ${PROJECT_BINARY_DIR}/Framsel-${FRAMSEL_VERSION}-windows-x64.zip)
add_custom_command(OUTPUT ${FRAMSEL_WINDOWS_ZIP}
                   COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/windows-zip.sh
                           $<TARGET_FILE:Framsel> ${framsel_pkg_dir}/Framsel.1
                           ${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_STRIP}
                           ${PROJECT_SOURCE_DIR} ${FRAMSEL_WINDOWS_ZIP}
                   DEPENDS Framsel ${framsel_pkg_dir}/Framsel.1 ${PROJECT_SOURCE_DIR}/LICENSE
                           ${PROJECT_SOURCE_DIR}/packaging/windows-zip.sh
                   VERBATIM)
add_custom_target(framsel_windows_zip ALL DEPENDS ${FRAMSEL_WINDOWS_ZIP})
