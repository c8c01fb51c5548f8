# Warnings as errors on the project's own targets only; third-party headers come in as SYSTEM. GCC 12's
# flow-based -Wnull-dereference is left out: it fires inside inlined library code at -O2.
function(kestrova_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
        -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough
        -Werror)
endfunction()
