# The Debian package for technicians: pelorus-wifi with the window, the
# command line and the files of packaging/. The simulator has no install
# rule and is not in it. Built by scripts/package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelorus-wifi)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Pelorus)
set(CPACK_PACKAGE_CONTACT "Pelorus <support@pelorus.ru>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts of the window (file dialog, message box buttons, context
# menus) in Russian, as the rest of it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The rule's "uaccess" is granted by systemd-logind through udev.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "firmware update of the Wi-Fi module of Pelorus devices\n"
    "Writes firmware images into the ESP8266 Wi-Fi module inside a Pelorus\n"
    "device attached by USB: a window (pelorus-wifi-update, in the menu) and a\n"
    "command line (pelorus-wifi). A udev rule lets the logged-in user open the\n"
    "device's serial port, keeps ModemManager away from it and names it\n"
    "/dev/pelorus-SERIAL.")
include(CPack)
