# CMake's FindTIFF, and for a static libtiff the libraries it calls into:
# an archive does not name them, and the link line needs them after it.
# The Windows cross-build's libtiff is built with JPEG and Deflate (zlib)
# and nothing else.
include(${CMAKE_ROOT}/Modules/FindTIFF.cmake)
if(TARGET TIFF::TIFF AND TIFF_LIBRARY_RELEASE MATCHES "\\.a$")
  find_package(JPEG REQUIRED)
  find_package(ZLIB REQUIRED)
  set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
endif()
