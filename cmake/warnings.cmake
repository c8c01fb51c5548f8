# Warnings as errors on the project's own targets only; third-party headers come in as SYSTEM. GCC 12's
# flow-based -Wnull-dereference is left out: it fires inside inlined library code at -O2. The warnings are
# errors in the project's own presets (KESTROVA_WARNINGS_AS_ERRORS), not in a packager's build with another
# compiler or other flags.
option(KESTROVA_WARNINGS_AS_ERRORS "Make the project's warnings errors" OFF)
function(kestrova_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
        -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
        $<$<BOOL:${KESTROVA_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
