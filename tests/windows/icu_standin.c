/* A stand-in for the system's icu.dll (Windows 10 1903 and later), which wine 8 does not have: the five
   functions the URL library imports, for ASCII only. The program starts without it (the URL library answers
   ASCII code points itself, and wine_test.py runs it once with no icu.dll); with it, a non-ASCII host that
   a case hands the program fails to convert, as one that ICU refuses, instead of ending the program. The URL
   library's Unicode behaviour is tested on Linux against the real ICU. */
#include <stdint.h>

enum { property_id_continue = 15, property_id_start = 16, unsupported_error = 16 };

static int is_letter(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

__declspec(dllexport) int8_t u_hasBinaryProperty(int32_t c, int property) {
    if (property == property_id_start)
        return (int8_t)is_letter(c);
    if (property == property_id_continue)
        return (int8_t)(is_letter(c) || (c >= '0' && c <= '9') || c == '_');
    return 0;
}

__declspec(dllexport) int32_t u_foldCase(int32_t c, uint32_t options) {
    (void)options;
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

__declspec(dllexport) void* uidna_openUTS46(uint32_t options, int* status) {
    (void)options;
    *status = unsupported_error;
    return 0;
}

__declspec(dllexport) void uidna_close(void* idna) {
    (void)idna;
}

__declspec(dllexport) int32_t uidna_nameToASCII_UTF8(void* idna, char const* name, int32_t length, char* dest,
                                                     int32_t capacity, void* info, int* status) {
    (void)idna, (void)name, (void)length, (void)dest, (void)capacity, (void)info;
    *status = unsupported_error;
    return 0;
}
