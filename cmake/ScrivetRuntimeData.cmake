# Run-time data beside the executables, laid out from Debian packages at build time and
# never committed: fonts/ holds the substitute font names the program looks for, each a
# link to the closest installed face; cmaps/ holds poppler-data's CMap files by name.

set(SCRIVET_FONT_MAP
    "NimbusMonL-Regu=type1/urw-base35/NimbusMonoPS-Regular.t1"
    "NimbusMonL-Bold=type1/urw-base35/NimbusMonoPS-Bold.t1"
    "NimbusMonL-ReguObli=type1/urw-base35/NimbusMonoPS-Italic.t1"
    "NimbusMonL-BoldObli=type1/urw-base35/NimbusMonoPS-BoldItalic.t1"
    "NimbusSanL-Regu=type1/urw-base35/NimbusSans-Regular.t1"
    "NimbusSanL-Bold=type1/urw-base35/NimbusSans-Bold.t1"
    "NimbusSanL-ReguItal=type1/urw-base35/NimbusSans-Italic.t1"
    "NimbusSanL-BoldItal=type1/urw-base35/NimbusSans-BoldItalic.t1"
    "NimbusRomNo9L-Regu=type1/urw-base35/NimbusRoman-Regular.t1"
    "NimbusRomNo9L-Medi=type1/urw-base35/NimbusRoman-Bold.t1"
    "NimbusRomNo9L-ReguItal=type1/urw-base35/NimbusRoman-Italic.t1"
    "NimbusRomNo9L-MediItal=type1/urw-base35/NimbusRoman-BoldItalic.t1"
    "StandardSymL=type1/urw-base35/StandardSymbolsPS.t1"
    "Dingbats=type1/urw-base35/D050000L.t1"
    "droid/DroidSans.ttf=truetype/dejavu/DejaVuSans.ttf"
    "droid/DroidSans-Bold.ttf=truetype/dejavu/DejaVuSans-Bold.ttf"
    "droid/DroidSansMono.ttf=truetype/dejavu/DejaVuSansMono.ttf"
    "droid/DroidSansFallback.ttf=truetype/droid/DroidSansFallbackFull.ttf")

set(SCRIVET_FONT_NAMES)
foreach(entry IN LISTS SCRIVET_FONT_MAP)
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 source)
    list(APPEND SCRIVET_FONT_NAMES ${name})
    set(src /usr/share/fonts/${source})
    if(NOT EXISTS ${src})
        message(FATAL_ERROR "Substitute font ${src} is missing: run scripts/deps.sh")
    endif()
    set(dst ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/fonts/${name})
    get_filename_component(dir ${dst} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${src} ${dst} SYMBOLIC)
endforeach()

set(SCRIVET_CMAP_SOURCE /usr/share/poppler/cMap)
file(GLOB_RECURSE cmap_files ${SCRIVET_CMAP_SOURCE}/*)
if(NOT cmap_files)
    message(FATAL_ERROR "CMap files missing in ${SCRIVET_CMAP_SOURCE}: run scripts/deps.sh")
endif()
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/cmaps)
foreach(f IN LISTS cmap_files)
    get_filename_component(name ${f} NAME)
    file(CREATE_LINK ${f} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/cmaps/${name} SYMBOLIC)
endforeach()
