# sirko_classic_script(OUTPUT): the rule that makes the classic script for
# pages written for the plug-in (sirko-audio-plugin.js) at OUTPUT: the
# microphone road and that face in one function. Plain CMake, so that the
# native tree makes it too, for the page runner's tests in QtWebKit.
set(SIRKO_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
function(sirko_classic_script output)
  set(parts ${SIRKO_WEB_DIR}/microphone-road.js ${SIRKO_WEB_DIR}/plugin-face.js)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DPARTS=${parts}" -DVERSION=${PROJECT_VERSION}
            -P ${SIRKO_WEB_DIR}/classic-script.cmake
    DEPENDS ${parts} ${SIRKO_WEB_DIR}/classic-script.cmake
    VERBATIM)
endfunction()
