# The Linux side of the editor: the view layer's X11 platform frame and its
# Linux pieces (run loop, child processes, file dialog, address launcher),
# the SDK editor glue on top, and the host-side helpers that the editor tool
# and the window tests use to play host.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVX7_X11 REQUIRED IMPORTED_TARGET xcb xkbcommon xkbcommon-x11)
pkg_check_modules(KVX7_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
# Tests read pictures back through cairo.
pkg_check_modules(KVX7_CAIRO REQUIRED IMPORTED_TARGET cairo)

file(GLOB KVX7_VIEWFW_X11_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/viewframework/linux/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/viewframework/x11/*.cpp)
add_library(kvx7_viewframework_x11 STATIC ${KVX7_VIEWFW_X11_SOURCES})
target_include_directories(kvx7_viewframework_x11 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kvx7_viewframework_x11 PRIVATE PkgConfig::KVX7_X11)
# kvx7_viewframework is defined later, in viewframework/.
target_link_libraries(kvx7_viewframework_x11 PUBLIC kvx7_viewframework)
target_compile_options(kvx7_viewframework_x11 PRIVATE ${KVX7_WARNINGS})

# Steinberg::Vst::VSTGUIEditor and the bridge to the host's IRunLoop.
file(GLOB KVX7_VSTGUIEDITOR_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/sdklayer/vstguieditor/*.cpp)
add_library(kvx7_vstguieditor STATIC ${KVX7_VSTGUIEDITOR_SOURCES})
target_include_directories(kvx7_vstguieditor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kvx7_vstguieditor PUBLIC kvx7_viewframework_x11 vst3sdk)
target_compile_options(kvx7_vstguieditor PRIVATE ${KVX7_WARNINGS})

# Playing host to an editor: IRunLoop over poll, IPlugFrame, a parent window.
file(GLOB KVX7_EDITORHOST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/editorhost/*.cpp)
add_library(kvx7_editorhost STATIC ${KVX7_EDITORHOST_SOURCES})
target_include_directories(kvx7_editorhost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kvx7_editorhost PUBLIC vst3sdk PkgConfig::KVX7_X11 PkgConfig::KVX7_XTEST)
target_compile_options(kvx7_editorhost PRIVATE ${KVX7_WARNINGS})
