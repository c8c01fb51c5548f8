/* Holds wine's desktop open for all the cases of one prefix. When a prefix's last program ends, wine closes
   its desktop (explorer.exe); a program that starts meanwhile may be handed the closing desktop, and every
   window it makes then fails with error 1400. This program makes the desktop, says "ready" and waits until
   the prefix's wineserver is stopped. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    if (!GetDesktopWindow())
        return 1;
    puts("ready");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
