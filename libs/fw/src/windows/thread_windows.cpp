// The description thread on Windows. The linker's stack setting (1 MiB) is every thread's default, so the
// larger stack is asked for as a reservation of this thread alone.
#include <cerrno>
#include <fw/thread.hpp>
#include <process.h>
#include <string>
#include <system_error>
#include <windows.h>

namespace fw {

namespace {
unsigned __stdcall run_body(void* body) noexcept {
    (*static_cast<std::function<void()> const*>(body))();
    return 0;
}
} // namespace

result<> run_on_thread(std::size_t stack_bytes, std::function<void()> const& body) {
    if (stack_bytes > 0xFFFFFFFFu)
        return fail("a thread stack of more than 4 GiB");
    uintptr_t const handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), &run_body,
                                            const_cast<void*>(static_cast<void const*>(&body)),
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) {
        int const code = errno;
        return fail("_beginthreadex failed: " + std::generic_category().message(code));
    }
    auto* thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

} // namespace fw
