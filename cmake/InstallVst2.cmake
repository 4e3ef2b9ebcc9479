# Copies the VST2 module and its resource folder (the editor's fonts) into
# DEST, or, when DEST is empty, into ~/.vst of the user who runs the install
# (read now, not when the build was set up).
if(NOT DEFINED DEST OR DEST STREQUAL "")
  set(DEST "$ENV{HOME}/.vst")
endif()
file(INSTALL DESTINATION "${DEST}" TYPE SHARED_LIBRARY FILES "${MODULE}")
if(DEFINED RESOURCES AND EXISTS "${RESOURCES}")
  file(INSTALL DESTINATION "${DEST}" TYPE DIRECTORY FILES "${RESOURCES}")
endif()
