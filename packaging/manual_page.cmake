# Writes the tool's manual page from its own help (cmake -P): help2man
# reads `TOOL --help` and `TOOL --version`; each command's help becomes a
# section of its own. Gzipped as Debian keeps manual pages.
#   -DTOOL=... -DHELP2MAN=... -DGZIP=... -DOUTPUT=.../sirko-audio.1.gz
get_filename_component(directory ${OUTPUT} DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
set(include_file ${directory}/sirko-audio-commands.h2m)

set(commands "[COMMANDS]\n")
foreach(command decode encode listen)
  execute_process(COMMAND ${TOOL} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${command} --help failed")
  endif()
  # Verbatim: backslashes escaped, and no line read as a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "\n$" "" help "${help}")
  string(REPLACE "\n" "\n\\&" help "${help}")
  string(APPEND commands ".SS ${command}\n.nf\n\\&${help}\n.fi\n")
endforeach()
file(WRITE ${include_file} "${commands}")

execute_process(
  COMMAND ${HELP2MAN} --no-info --name=makes\ and\ reads\ recordings\ of\ sound\ frames
          --include=${include_file} --output=${page} ${TOOL}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${TOOL}")
endif()
execute_process(COMMAND ${GZIP} -9 -n -f ${page} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${page}")
endif()
