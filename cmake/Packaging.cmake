# The Debian package: `cmake --build build --target package` makes orvantis_<version>_amd64.deb
# with the program in /usr/bin and its desktop entry and icon where desktops look for them
# (the install() rules in app/). Its library dependencies are read off the linked binary by
# dpkg-shlibdeps; the Russian translation of Qt's own dialogs is a run-time file no linker sees.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvantis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for MySQL and MariaDB servers")
# The summary above is the Description's first line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Orvantis program connects to a MySQL or MariaDB server, lists its tables and\n\
their structure, switches the default database, runs SQL statements typed or\n\
loaded from a file, shows every result that has rows in a window of its own,\n\
and saves a result as a semicolon-separated file. Results arrive row by row\n\
and a running statement can be cancelled with Esc.")
set(ORVANTIS_PACKAGE_MAINTAINER "Orvantis maintainers <maintainers@users.noreply.c-seed-b2c975f6.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${ORVANTIS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVANTIS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
# Arial, as the windows ask for it, resolves to the metric-compatible Liberation Sans.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2")
include(CPack)
