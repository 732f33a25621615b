# What `cmake --install` lays out under the prefix, the way Linux applications are
# installed (the Debian package is this tree with the prefix /usr):
#
#   lib/brisvale/brisvale       the program
#   lib/brisvale/brisvale-pdf-text
#                               its helper that reads PDFs with a time limit
#   lib/brisvale/resources/     what it loads at run time (models, the ONNX Runtime and
#                               sqlite-vec libraries, the node scripts and the packer's
#                               npm packages), found relative to the program itself
#   bin/brisvale                a relative link to the program: the command on PATH
#   share/applications/io.brisvale.brisvale.desktop
#                               the menu entry; it also makes the program the handler
#                               of brisvale: links (x-scheme-handler/brisvale)
#   share/icons/hicolor/<size>/apps/io.brisvale.brisvale.png
#   share/metainfo/io.brisvale.brisvale.metainfo.xml
#
# The program keeps a folder of its own because everything it finds is looked up
# beside its real path (the link in bin/ resolves to it), and the update install
# replaces that folder whole.
#
# node, which runs the folder packer and the Meeting Pi worker: with
# BRISVALE_BUNDLE_NODE the node found at configure time is copied into the tree
# (the package does this, so it does not depend on the distribution's node);
# otherwise the tree links to the node found on PATH when the install runs.
include(GNUInstallDirs)

set(BRISVALE_APP_INSTALL_DIR "lib/brisvale" CACHE STRING
    "Folder below the prefix holding the program and its resources")
option(BRISVALE_BUNDLE_NODE "Copy node into the installed tree instead of linking to the system's" OFF)
set(BRISVALE_RELEASE_DATE "2026-12-29" CACHE STRING "Release date of this version, for the AppStream data")

set(app_dir "${BRISVALE_APP_INSTALL_DIR}")

# install(CODE) with this file's @variables@ filled in; the install script's own
# ${variables} (CMAKE_INSTALL_PREFIX, DESTDIR) are read when the install runs.
function(brisvale_install_code code)
  string(CONFIGURE "${code}" filled @ONLY)
  install(CODE "${filled}")
endfunction()
set(linux_dir "${CMAKE_SOURCE_DIR}/resources/linux")

install(TARGETS brisvale brisvale-pdf-text RUNTIME DESTINATION "${app_dir}")
# The build tree's resources hold links into the checkout (the packer's packages,
# node): those are installed as copies or made again below.
install(DIRECTORY "${BRISVALE_RESOURCES_DIR}/" DESTINATION "${app_dir}/resources"
        USE_SOURCE_PERMISSIONS
        REGEX "/repomix/(node|node_modules|bin)$" EXCLUDE)
install(DIRECTORY "${BRISVALE_REPOMIX_MODULES}/" DESTINATION "${app_dir}/resources/repomix/node_modules"
        USE_SOURCE_PERMISSIONS)

if(BRISVALE_BUNDLE_NODE)
  if(NOT BRISVALE_NODE_PROGRAM)
    message(FATAL_ERROR "BRISVALE_BUNDLE_NODE is on but no node was found")
  endif()
  get_filename_component(bundled_node "${BRISVALE_NODE_PROGRAM}" REALPATH)
  # The scripts need node 20 or newer (core/node_version.h): an older one is not
  # worth shipping.
  execute_process(COMMAND "${bundled_node}" --version OUTPUT_VARIABLE node_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE node_status)
  string(REGEX MATCH "^v([0-9]+)\\." node_major "${node_version}")
  if(NOT node_status EQUAL 0 OR NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 LESS 20)
    message(FATAL_ERROR "BRISVALE_BUNDLE_NODE: ${bundled_node} is '${node_version}'; node 20 or newer is needed")
  endif()
  install(PROGRAMS "${bundled_node}" DESTINATION "${app_dir}/resources/repomix" RENAME node)
else()
  # The node on PATH when the install runs, linked by its absolute path.
  brisvale_install_code([[
    set(repomix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@app_dir@/resources/repomix")
    find_program(system_node node NO_CACHE)
    if(system_node)
      file(REMOVE "${repomix}/node")
      file(CREATE_LINK "${system_node}" "${repomix}/node" SYMBOLIC)
      message(STATUS "Linking: ${repomix}/node -> ${system_node}")
    else()
      message(WARNING "no node on PATH: the folder packer and Meeting Pi will say they are unavailable")
    endif()
  ]])
endif()

# The worker's PATH folder names the same node; the command on PATH names the program.
brisvale_install_code([[
  set(app "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@app_dir@")
  file(MAKE_DIRECTORY "${app}/resources/repomix/bin" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(REMOVE "${app}/resources/repomix/bin/node" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/brisvale")
  file(CREATE_LINK "../node" "${app}/resources/repomix/bin/node" SYMBOLIC)
  file(CREATE_LINK "../@app_dir@/brisvale" "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/brisvale" SYMBOLIC)
]])

# The desktop entry names the command by its absolute path under the prefix of the
# install that writes it (a --prefix given at install time included).
# Written straight into the destination (never through a file of the build tree,
# which installs running at the same time would share) and recorded in the
# install manifest like the files installed by rule.
brisvale_install_code([[
  file(READ "@linux_dir@/io.brisvale.brisvale.desktop.in" entry)
  set(exec_marker BRISVALE_DESKTOP_EXEC)
  string(REPLACE "@${exec_marker}@" "${CMAKE_INSTALL_PREFIX}/bin/brisvale" entry "${entry}")
  set(desktop_entry "${CMAKE_INSTALL_PREFIX}/share/applications/io.brisvale.brisvale.desktop")
  message(STATUS "Installing: $ENV{DESTDIR}${desktop_entry}")
  file(WRITE "$ENV{DESTDIR}${desktop_entry}" "${entry}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop_entry}")
]])
configure_file("${linux_dir}/io.brisvale.brisvale.metainfo.xml.in"
               "${CMAKE_BINARY_DIR}/install-share/io.brisvale.brisvale.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/install-share/io.brisvale.brisvale.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The icon at the theme's usual sizes, scaled from the 512-pixel original.
find_program(BRISVALE_CONVERT_PROGRAM convert)
set(icon_source "${CMAKE_SOURCE_DIR}/resources/icons/icon.png")
set(icon_outputs)
foreach(size 16 24 32 48 64 128 256 512)
  set(icon "${CMAKE_BINARY_DIR}/install-share/icons/${size}x${size}/io.brisvale.brisvale.png")
  if(size EQUAL 512)
    add_custom_command(
      OUTPUT "${icon}" DEPENDS "${icon_source}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/install-share/icons/${size}x${size}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${icon_source}" "${icon}")
  else()
    if(NOT BRISVALE_CONVERT_PROGRAM)
      message(FATAL_ERROR "ImageMagick's convert is needed to scale the icon: run tools/setup.sh")
    endif()
    add_custom_command(
      OUTPUT "${icon}" DEPENDS "${icon_source}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/install-share/icons/${size}x${size}"
      COMMAND "${BRISVALE_CONVERT_PROGRAM}" "${icon_source}" -filter Lanczos -resize ${size}x${size}
              -strip "PNG32:${icon}")
  endif()
  list(APPEND icon_outputs "${icon}")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(brisvale_icons ALL DEPENDS ${icon_outputs})
