# The npm package carries the project's version: package.json and its lock
# file must say what the top CMakeLists.txt says.
foreach(file package.json package-lock.json)
  file(READ ${WEB}/${file} text)
  string(JSON found GET "${text}" version)
  if(NOT found STREQUAL "${VERSION}")
    message(FATAL_ERROR "web/${file} says version ${found}; the project is ${VERSION}")
  endif()
endforeach()
file(READ ${WEB}/package-lock.json text)
string(JSON found GET "${text}" packages "" version)
if(NOT found STREQUAL "${VERSION}")
  message(FATAL_ERROR "web/package-lock.json's root package says ${found}; the project is ${VERSION}")
endif()
