#include <fw/thread.hpp>
#include <pthread.h>
#include <system_error>

namespace fw {

namespace {
void* run_body(void* body) noexcept {
    (*static_cast<std::function<void()> const*>(body))();
    return nullptr;
}
} // namespace

result<> run_on_thread(std::size_t stack_bytes, std::function<void()> const& body) {
    pthread_attr_t attributes;
    if (int const rc = pthread_attr_init(&attributes); rc != 0)
        return fail(std::system_category().message(rc));
    int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, &run_body,
                            const_cast<void*>(static_cast<void const*>(&body)));
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        return fail(std::system_category().message(rc));
    pthread_join(thread, nullptr);
    return {};
}

} // namespace fw
