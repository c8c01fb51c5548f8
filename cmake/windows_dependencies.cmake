# What the Windows build needs beyond mingw-w64, set up at configure time inside the build folder (nothing of
# it is committed):
#   kestrova::webview2   the WebView2 SDK headers (NuGet Microsoft.Web.WebView2, restored with dotnet)
#   kestrova::brotlidec  Brotli's decoder, built from Debian's brotli source package (Debian has no mingw build)
#   kestrova::icu        an import library for the system's icu.dll (Windows 10 1903 and later)
#   nlohmann_json        Debian's header-only package, without the Linux include folder
enable_language(C)
enable_language(RC)

# The Win32 API as every target that names it sees it, the framework's backend and the program's opener
# alike (they share structures): wide-character functions, the lean windows.h without min and max macros,
# and the declarations of Windows 10.
add_library(kestrova_win32_api INTERFACE)
add_library(kestrova::win32_api ALIAS kestrova_win32_api)
target_compile_definitions(kestrova_win32_api INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                        _WIN32_WINNT=0x0A00 WINVER=0x0A00)

set(KESTROVA_WEBVIEW2_VERSION "1.0.4314.35" CACHE STRING "The Microsoft.Web.WebView2 SDK version")
set(KESTROVA_BROTLI_SOURCE_VERSION "1.0.9-2" CACHE STRING "The Debian brotli source package version")
set(_deps ${PROJECT_BINARY_DIR}/deps)

function(_kestrova_run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
    endif()
endfunction()

# WebView2 SDK: a throwaway project that only downloads the package.
set(_sdk ${_deps}/nuget/microsoft.web.webview2/${KESTROVA_WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${_sdk}/include/WebView2.h)
    find_program(DOTNET_EXECUTABLE dotnet REQUIRED)
    file(WRITE ${_deps}/restore/restore.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup><TargetFramework>netstandard2.0</TargetFramework></PropertyGroup>
  <ItemGroup><PackageDownload Include=\"Microsoft.Web.WebView2\" Version=\"[${KESTROVA_WEBVIEW2_VERSION}]\" /></ItemGroup>
</Project>
")
    message(STATUS "Restoring Microsoft.Web.WebView2 ${KESTROVA_WEBVIEW2_VERSION}")
    _kestrova_run("dotnet restore" ${DOTNET_EXECUTABLE} restore ${_deps}/restore/restore.csproj
                  --packages ${_deps}/nuget --nologo)
endif()
# WebView2.h includes <EventToken.h>; mingw-w64 spells the header in lower case.
file(WRITE ${_deps}/shim/EventToken.h "#include <eventtoken.h>\n")
add_library(kestrova_webview2 INTERFACE)
add_library(kestrova::webview2 ALIAS kestrova_webview2)
target_include_directories(kestrova_webview2 SYSTEM INTERFACE ${_sdk}/include ${_deps}/shim)
set(KESTROVA_WEBVIEW2_LOADER ${_sdk}/x64/WebView2Loader.dll)
set(KESTROVA_WEBVIEW2_LOADER_X86 ${_sdk}/x86/WebView2Loader.dll) # a wrong-architecture case for the tests

# Brotli's decoder from the Debian source package, fetched with apt into the build folder.
set(_brotli ${_deps}/brotli)
if(NOT EXISTS ${_brotli}/src/c/dec/decode.c)
    find_program(APT_GET_EXECUTABLE apt-get REQUIRED)
    file(MAKE_DIRECTORY ${_brotli}/apt/lists/partial ${_brotli}/apt/cache/archives/partial ${_brotli}/unpack)
    file(WRITE ${_brotli}/apt/sources.list
         "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main\n")
    set(_apt ${APT_GET_EXECUTABLE} -qq -o Dir::Etc::SourceList=${_brotli}/apt/sources.list
             -o Dir::Etc::SourceParts=/nonexistent -o Dir::State::Lists=${_brotli}/apt/lists
             -o Dir::Cache=${_brotli}/apt/cache -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
    message(STATUS "Fetching the Debian brotli ${KESTROVA_BROTLI_SOURCE_VERSION} source package")
    _kestrova_run("apt-get update (sources)" ${_apt} update)
    execute_process(COMMAND ${_apt} source --download-only --only-source brotli=${KESTROVA_BROTLI_SOURCE_VERSION}
                    WORKING_DIRECTORY ${_brotli} RESULT_VARIABLE rc ERROR_VARIABLE err)
    file(GLOB _orig ${_brotli}/brotli_*.orig.tar.gz)
    if(NOT rc EQUAL 0 OR NOT _orig)
        message(FATAL_ERROR "apt-get source brotli failed (${rc}): ${err}")
    endif()
    _kestrova_run("unpacking brotli" ${CMAKE_COMMAND} -E tar xzf ${_orig} WORKING_DIRECTORY ${_brotli}/unpack)
    file(GLOB _top LIST_DIRECTORIES true ${_brotli}/unpack/*)
    file(COPY ${_top}/c DESTINATION ${_brotli}/src)
endif()
file(GLOB _brotli_sources ${_brotli}/src/c/common/*.c ${_brotli}/src/c/dec/*.c)
add_library(kestrova_brotlidec STATIC ${_brotli_sources})
add_library(kestrova::brotlidec ALIAS kestrova_brotlidec)
target_include_directories(kestrova_brotlidec SYSTEM PUBLIC ${_brotli}/src/c/include)

# icu.dll: the C functions the URL library calls, delay-loaded so that the program still starts where the
# system has no icu.dll (before Windows 10 1903, wine): the library answers ASCII code points itself
# (libs/url/src/unicode.hpp), so ASCII hosts and URL patterns never call ICU. A call that does need it there
# (a non-ASCII host, say) ends the program with status 101 and a message naming the library, through the
# delay-load failure hook (src/windows/delay_load.cpp).
set(_icu ${_deps}/icu)
file(WRITE ${_icu}/icu.def "LIBRARY icu.dll\nEXPORTS\n    u_foldCase\n    u_hasBinaryProperty\n    uidna_close\n    uidna_nameToASCII_UTF8\n    uidna_nameToUnicodeUTF8\n    uidna_openUTS46\n")
# The headers are Debian's; only the folder `unicode` of /usr/include may be seen by the cross compiler.
file(MAKE_DIRECTORY ${_icu}/include)
file(CREATE_LINK /usr/include/unicode ${_icu}/include/unicode SYMBOLIC)
add_custom_command(
    OUTPUT ${_icu}/libicu_delay.a
    COMMAND ${KESTROVA_DLLTOOL} --input-def ${_icu}/icu.def --output-delaylib ${_icu}/libicu_delay.a
    DEPENDS ${_icu}/icu.def
    COMMENT "Writing the icu.dll import library")
add_custom_target(kestrova_icu_import DEPENDS ${_icu}/libicu_delay.a)
add_library(kestrova_icu INTERFACE)
add_library(kestrova::icu ALIAS kestrova_icu)
add_dependencies(kestrova_icu kestrova_icu_import)
target_include_directories(kestrova_icu SYSTEM INTERFACE ${_icu}/include)
target_compile_definitions(kestrova_icu INTERFACE U_DISABLE_RENAMING=1 U_SHOW_CPLUSPLUS_API=0)
target_link_libraries(kestrova_icu INTERFACE ${_icu}/libicu_delay.a delayimp)

# nlohmann-json: header-only; a config of its own keeps /usr/include away from the cross compiler.
set(_json ${_deps}/nlohmann_json)
file(MAKE_DIRECTORY ${_json}/include)
file(CREATE_LINK /usr/include/nlohmann ${_json}/include/nlohmann SYMBOLIC)
file(WRITE ${_json}/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json}/include)
endif()
")
file(WRITE ${_json}/nlohmann_jsonConfigVersion.cmake
     "set(PACKAGE_VERSION 3.11.2)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
set(nlohmann_json_DIR ${_json} CACHE PATH "nlohmann_json for the cross build" FORCE)
