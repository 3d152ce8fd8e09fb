# The browser build's libraries, for Emscripten (included by the top
# CMakeLists.txt; tools/web.sh configures it). Lua 5.1 (compiled as C++, so
# script errors unwind as exceptions, like Debian's lua5.1-c++), zlib and LZ4
# are compiled from Debian's unpacked source packages in
# KORVO_WEB_SOURCES; stb's implementations from Debian's libstb-dev headers;
# SDL 1.2, OpenGL (legacy emulation) and OpenAL are Emscripten's own. The
# script table `bit` comes from web/bit.cpp.
if(KORVO_BUILD_TESTS OR KORVO_BUILD_TOOLS OR KORVO_BUILD_BENCH)
  message(FATAL_ERROR "The browser build is the game only: KORVO_BUILD_TESTS, _TOOLS, _BENCH OFF")
endif()
set(KORVO_WEB_SOURCES "" CACHE PATH
  "Folder holding the unpacked Debian sources lua5.1-*, zlib-*, lz4-*")
set(KORVO_STB_INCLUDE /usr/include/stb CACHE PATH "Debian's stb headers")

function(zeppa_web_find var pattern)
  file(GLOB found LIST_DIRECTORIES true "${KORVO_WEB_SOURCES}/${pattern}")
  if(NOT found)
    message(FATAL_ERROR "No ${pattern} in KORVO_WEB_SOURCES (${KORVO_WEB_SOURCES}): run tools/web.sh")
  endif()
  list(GET found 0 first)
  set(${var} ${first} PARENT_SCOPE)
endfunction()
zeppa_web_find(LUA_DIR lua5.1-*)
zeppa_web_find(ZLIB_DIR zlib-*)
zeppa_web_find(LZ4_DIR lz4-*)

# Lua: the core and the standard libraries, without the stand-alone programs.
file(GLOB LUA_SOURCES ${LUA_DIR}/src/*.c)
list(FILTER LUA_SOURCES EXCLUDE REGEX "/(lua|luac|print)\\.c$")
set_source_files_properties(${LUA_SOURCES} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
add_library(web_lua STATIC ${LUA_SOURCES} web/bit.cpp)
# Debian's luaconf.h names the multiarch folder from a header its build makes.
# Written only when it differs, so a new configure rebuilds nothing.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/lua_multiarch/lua5.1-deb-multiarch.h
  CONTENT "#define DEB_HOST_MULTIARCH \"wasm32-emscripten\"\n")
target_include_directories(web_lua SYSTEM PUBLIC ${LUA_DIR}/src ${LUA_DIR}/etc
  ${CMAKE_CURRENT_BINARY_DIR}/lua_multiarch)
target_compile_definitions(web_lua PRIVATE LUA_USE_POSIX)
target_compile_options(web_lua PRIVATE -w)

file(GLOB ZLIB_SOURCES ${ZLIB_DIR}/*.c)
add_library(web_zlib STATIC ${ZLIB_SOURCES})
target_include_directories(web_zlib SYSTEM PUBLIC ${ZLIB_DIR})
target_compile_options(web_zlib PRIVATE -w)

add_library(web_lz4 STATIC ${LZ4_DIR}/lib/lz4.c ${LZ4_DIR}/lib/lz4hc.c)
target_include_directories(web_lz4 SYSTEM PUBLIC ${LZ4_DIR}/lib)
target_compile_options(web_lz4 PRIVATE -w)

# The engine names stb's headers both as <stb_image.h> and <stb/stb_vorbis.h>;
# the folder above Debian's stb/ is /usr/include, which must not be searched.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/stb_parent)
file(CREATE_LINK ${KORVO_STB_INCLUDE} ${CMAKE_CURRENT_BINARY_DIR}/stb_parent/stb SYMBOLIC)
add_library(web_stb STATIC web/stb.c)
target_include_directories(web_stb SYSTEM PUBLIC ${KORVO_STB_INCLUDE}
  ${CMAKE_CURRENT_BINARY_DIR}/stb_parent)
target_compile_options(web_stb PRIVATE -w)

# Exceptions: Lua's errors are C++ exceptions; so are the engine's test seams.
set(ZEPPA_WEB_EXCEPTIONS -fexceptions)
add_compile_options(${ZEPPA_WEB_EXCEPTIONS})
# Clang's warning on character literals as table indices (mml.cpp's tables).
add_compile_options(-Wno-char-subscripts)

add_library(korvo_deps INTERFACE)
# web/include: what Emscripten's OpenAL lacks of the extension header.
target_include_directories(korvo_deps SYSTEM INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/web/include)
target_link_libraries(korvo_deps INTERFACE web_lua web_zlib web_lz4 web_stb)

# The game's link: one frame per browser frame through the main-loop callback,
# OpenGL 1.x through the legacy emulation, the files preloaded into /zeppa and
# IndexedDB behind /data (web/pre.js), the page's own index.html (web/).
function(zeppa_web_link target)
  set(src ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_options(${target} PRIVATE
    ${ZEPPA_WEB_EXCEPTIONS}
    -sLEGACY_GL_EMULATION=1
    -sGL_UNSAFE_OPTS=0
    -sALLOW_MEMORY_GROWTH=1
    -sINITIAL_MEMORY=67108864
    -sFORCE_FILESYSTEM=1
    -sEXIT_RUNTIME=1
    -lidbfs.js
    -lopenal
    -lGL
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain']"
    "SHELL:--pre-js ${src}/web/pre.js"
    "SHELL:--preload-file ${src}/zeppa2_scripts@/zeppa/zeppa2_scripts"
    "SHELL:--preload-file ${src}/zeppa2_assets@/zeppa/zeppa2_assets")
  set_target_properties(${target} PROPERTIES SUFFIX ".js"
    LINK_DEPENDS "${src}/web/pre.js")
endfunction()
