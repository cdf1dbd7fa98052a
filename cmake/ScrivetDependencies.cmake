# Every outside library is found here, once, and offered as an imported target.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Network Test)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(NSS REQUIRED IMPORTED_TARGET nss)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)

# Qt's translation compiler (qt6-l10n-tools) turns translations/*.ts into lang/*.qm.
find_program(SCRIVET_LRELEASE lrelease PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
if(NOT SCRIVET_LRELEASE)
    find_program(SCRIVET_LRELEASE NAMES lrelease-qt6 lrelease REQUIRED)
endif()
