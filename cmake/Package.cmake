# The Debian package: the install tree (cmake/Install.cmake) under /usr, made by
# CPack (`cpack -G DEB` in a configured tree; tools/package.sh builds one from an
# optimized build). Its dependencies are those of the libraries the program and the
# libraries it loads link (dpkg-shlibdeps), plus the programs it starts: pdftotext
# and pdftoppm for PDFs, tesseract's English data for OCR, git for connected
# folders, xdg-open for opening files and links, xclip for the agent tabs'
# clipboard. node is in the package itself (BRISVALE_BUNDLE_NODE).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "brisvale")
set(CPACK_PACKAGE_VENDOR "Brisvale")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop assistant for live meetings")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Brisvale <support@brisvale.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://brisvale.app")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Brisvale captures the microphone and system audio, shows a live transcript with
 the speakers told apart, answers questions grounded in the transcript, past
 meetings and a mode's knowledge files, keeps an encrypted record of every
 meeting, serves its meetings to outside AI clients over MCP and runs coding
 agents in terminal tabs.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "poppler-utils, tesseract-ocr-eng, git, xdg-utils, xclip")
# A Secret Service for the sign-in tokens, a sound server, the GStreamer plugins
# the webview plays media with, and desktop-file-utils, whose trigger registers the
# desktop entry as the handler of brisvale: links.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | keepassxc | kwalletmanager, pulseaudio | pipewire-pulse, gstreamer1.0-plugins-good, gstreamer1.0-libav, desktop-file-utils")
include(CPack)
