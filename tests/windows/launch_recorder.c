// A handler that the shell starts through its command line, as a mail program is started ("...\MAIL.EXE" /m
// "%1"): it appends the arguments it was given, as the system's rules split its command line, to launches.txt
// beside it, one launch a line: the count, then each argument, after a tab, in UTF-8.
#include <stdio.h>
#include <string.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

int main(void) {
    wchar_t path[MAX_PATH];
    DWORD const length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (length == 0 || length >= MAX_PATH || !slash || (size_t)(slash - path) + 14 >= MAX_PATH)
        return 1;
    wcscpy(slash + 1, L"launches.txt");
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    FILE* record = _wfopen(path, L"ab");
    if (!args || !record)
        return 1;
    fprintf(record, "%d", count - 1);
    for (int i = 1; i < count; ++i) {
        char text[8192];
        int const bytes = WideCharToMultiByte(CP_UTF8, 0, args[i], -1, text, sizeof text, NULL, NULL);
        fprintf(record, "\t%s", bytes > 0 ? text : "?");
    }
    fprintf(record, "\n");
    fclose(record);
    LocalFree(args);
    return 0;
}
