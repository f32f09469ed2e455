# Debian packages only (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_package(wxWidgets 3.2 REQUIRED COMPONENTS base)
# wxWidgets' find module fills global variables per call; keep the base-only
# flags for the engine and ask again for the GUI libraries.
add_library(ks_wx_base INTERFACE)
target_include_directories(ks_wx_base SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(ks_wx_base INTERFACE ${wxWidgets_DEFINITIONS} wxNO_UNSAFE_WXSTRING_CONV=1)
target_compile_options(ks_wx_base INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(ks_wx_base INTERFACE ${wxWidgets_LIBRARIES})

find_package(wxWidgets 3.2 REQUIRED COMPONENTS aui xrc html adv xml core net base)
add_library(ks_wx_gui INTERFACE)
target_include_directories(ks_wx_gui SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(ks_wx_gui INTERFACE ${wxWidgets_DEFINITIONS} wxNO_UNSAFE_WXSTRING_CONV=1)
target_compile_options(ks_wx_gui INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(ks_wx_gui INTERFACE ${wxWidgets_LIBRARIES})

pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
pkg_check_modules(LIBSSH REQUIRED IMPORTED_TARGET libssh)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# The toolkit under wxWidgets, for the urgency hint of a minimised window.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
# The toolkit under wxWidgets' GUI: code beside a wx window may ask GTK
# itself (a widget's focus, a window's hints).
target_link_libraries(ks_wx_gui INTERFACE PkgConfig::GTK3)

find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
find_library(TINYXML_LIBRARY tinyxml REQUIRED)
add_library(ks_tinyxml INTERFACE)
target_include_directories(ks_tinyxml SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR})
target_compile_definitions(ks_tinyxml INTERFACE TIXML_USE_STL)
target_link_libraries(ks_tinyxml INTERFACE ${TINYXML_LIBRARY})

if(KS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
