# Run after the page's production build (cmake -P): fails, naming the file,
# when the build wrote a file the app does not embed. The app serves only its
# embedded files, so a file it lacks (a new Vite chunk, say) would load in the
# browser preview and fail only inside the app. It also fails when two
# embedded files share a name, since the app finds them by name alone, and
# when the page's own script holds a name of the GUI checks' helpers (the
# "orv-..." elements of assets/checks.js, or its "app__check" class): those
# load only when a check asks for them.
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

set(checks "${DIST}/assets/checks.js")
set(page "${DIST}/assets/index.js")
if(EXISTS "${checks}" AND EXISTS "${page}")
  file(READ "${checks}" checks_code)
  file(READ "${page}" page_code)
  string(REGEX MATCHALL "orv-[a-z0-9-]+" harness "${checks_code}")
  list(APPEND harness "app__check")
  list(REMOVE_DUPLICATES harness)
  foreach(name IN LISTS harness)
    string(FIND "${page_code}" "${name}" at)
    if(NOT at EQUAL -1)
      string(APPEND problems "\n  assets/index.js: holds ${name}, a name of the GUI checks' helpers "
                             "(they belong in src/checks/, which the page loads only when a check asks)")
    endif()
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "The page build and the app's embedded files differ in ${DIST}:${problems}")
endif()
