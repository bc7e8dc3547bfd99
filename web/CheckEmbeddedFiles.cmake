# Run after the page's production build (cmake -P): fails, naming the file,
# when the build wrote a file the app does not embed. The app serves only its
# embedded files, so a file it lacks (a new Vite chunk, say) would load in the
# browser preview and fail only inside the app. It also fails when two
# embedded files share a name, since the app finds them by name alone.
#
#   -DDIST=<the build's output folder>
#   -DEMBEDDED=<the embedded files' paths relative to DIST, separated by "|">
cmake_minimum_required(VERSION 3.22)
if(NOT DEFINED DIST OR NOT DEFINED EMBEDDED)
  message(FATAL_ERROR "usage: cmake -DDIST=<folder> -DEMBEDDED=<a|b|...> -P CheckEmbeddedFiles.cmake")
endif()
string(REPLACE "|" ";" embedded "${EMBEDDED}")

file(GLOB_RECURSE built LIST_DIRECTORIES false RELATIVE "${DIST}" "${DIST}/*")
list(SORT built)
set(problems "")
foreach(file IN LISTS built)
  if(NOT file IN_LIST embedded)
    string(APPEND problems "\n  ${file}: written by the page build but not embedded in the app "
                           "(add it to ORVELLINE_WEB_FILES in web/CMakeLists.txt, or keep the build from writing it)")
  endif()
endforeach()

set(names "")
foreach(file IN LISTS embedded)
  if(NOT EXISTS "${DIST}/${file}")
    string(APPEND problems "\n  ${file}: embedded in the app but not written by the page build")
  endif()
  get_filename_component(name "${file}" NAME)
  if(name IN_LIST names)
    string(APPEND problems "\n  ${file}: another embedded file is also called ${name}; the app serves files by name alone")
  endif()
  list(APPEND names "${name}")
endforeach()

if(problems)
  message(FATAL_ERROR "The page build and the app's embedded files differ in ${DIST}:${problems}")
endif()
