# Writes the page's service worker from sw.js.in: the page's own files with their SHA-256, and the
# build's identity, a hash of them all and of the template. Run as
#   cmake -DPAGE_DIR=build-web/page -DTEMPLATE=platform/web/sw.js.in -P write_service_worker.cmake
# after the page is built (the browser tests run it again on a changed copy of the page).
set(OFFLINE_FILES index.html page.css page.js zenvari.js zenvari.wasm manifest.webmanifest zenvari-48.png
    zenvari-128.png)
set(FILE_HASHES "")
set(ALL_HASHES "")
foreach(name ${OFFLINE_FILES})
  if(NOT EXISTS "${PAGE_DIR}/${name}")
    message(FATAL_ERROR "the page has no ${name} in ${PAGE_DIR}")
  endif()
  file(SHA256 "${PAGE_DIR}/${name}" hash)
  string(APPEND FILE_HASHES "  '${name}': '${hash}',\n")
  string(APPEND ALL_HASHES "${name} ${hash}\n")
endforeach()
string(REGEX REPLACE ",\n$" "" FILE_HASHES "${FILE_HASHES}")
# The reader of the further formats, in a build that has it: cached when first used.
set(LATER_HASHES "")
foreach(name formats.js zenvari-formats.js zenvari-formats.wasm)
  if(EXISTS "${PAGE_DIR}/${name}")
    file(SHA256 "${PAGE_DIR}/${name}" hash)
    string(APPEND LATER_HASHES "  '${name}': '${hash}',\n")
    string(APPEND ALL_HASHES "${name} ${hash}\n")
  endif()
endforeach()
string(REGEX REPLACE ",\n$" "" LATER_HASHES "${LATER_HASHES}")
# The worker's own code is part of the build: a changed worker gets a cache of its own too.
file(SHA256 "${TEMPLATE}" hash)
string(APPEND ALL_HASHES "sw.js.in ${hash}\n")
string(SHA256 BUILD_ID "${ALL_HASHES}")
string(SUBSTRING "${BUILD_ID}" 0 16 BUILD_ID)
configure_file("${TEMPLATE}" "${PAGE_DIR}/sw.js" @ONLY)
