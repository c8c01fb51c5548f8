#pragma once

// The rules of what a page may do to the window, decided here once for every backend: which script dialogs
// show, when a renderer that stopped answering is given up, who owns the window's full screen, and what a
// navigation hook that fails means. A backend only maps its engine's events onto these and does what they
// answer.
#include <chrono>
#include <fw/window.hpp>
#include <optional>
#include <string_view>

namespace url {
class url;
} // namespace url

namespace fw {

// True when the window's navigation hook lets the top document go to `target`. No hook lets everything
// through; a hook that throws cancels the navigation, since a failed judgement is no permission.
bool navigation_allowed(window_options const& options, url::url const& target) noexcept;

// True when a document at `caller` may open a script dialog (alert, confirm, prompt, a question about
// leaving, print) over the window whose top document is at `top`: only a document of the top document's
// origin may, and an opaque origin (a script-made about:blank frame as the engine names it, a sandboxed
// frame, data:) never matches.
bool may_open_dialog(std::string_view caller, std::string_view top);

// No document keeps the player in a loop of dialogs: a document shows a few, and its later ones return at
// once, as if dismissed, until another document commits. Only dialogs are counted, never time, so the
// player's reading time cannot reopen the loop. A question about leaving the page that does not show lets
// the player leave: no page keeps the window.
class dialog_limit {
public:
    static constexpr int max_dialogs_per_document = 3;

    enum class kind { alert, confirm, prompt, leave_page };
    enum class verdict { show, dismiss, leave };

    // The top document, or a document of its origin, asks for a dialog.
    verdict opening(kind k);
    // A document at `caller` asks for a dialog over a top document at `top`: strangers are refused first.
    verdict opening(kind k, std::string_view caller, std::string_view top);
    // Another top document has committed.
    void document_committed() noexcept { m_shown = 0; }

private:
    int m_shown = 0;
};

// When a renderer that has stopped answering is given up: engines report it unresponsive within seconds of
// an unanswered key, and a game busy for a moment must not be lost, so the window waits out a grace after
// the first report and reloads only if the reports go on that long. WebView2 repeats its report every few
// seconds while the renderer stays so; a backend whose engine reports once repeats it itself, every
// `report_every`. Reports further apart than `report_gap` belong to two hangs: the renderer answered in
// between.
class hang_grace {
public:
    using clock = std::chrono::steady_clock;
    static constexpr clock::duration grace = std::chrono::seconds(15);
    static constexpr clock::duration report_every = std::chrono::seconds(3);
    static constexpr clock::duration report_gap = std::chrono::seconds(10);

    enum class verdict { wait, give_up };

    // The engine reports, or still finds, the top document's renderer unresponsive at `now`.
    verdict unresponsive(clock::time_point now = clock::now());
    // It answers again, or another document has taken its place.
    void answered() noexcept { m_since.reset(); }

private:
    std::optional<clock::time_point> m_since; // the first report of the present hang
    clock::time_point m_last;                 // its latest report
};

// The one full-screen state of a window: the window's own (the player's F11) and a page's element full
// screen are kept together, and each end undoes only what it took. The player's keys end everything: F11 or
// Escape during the page's full screen ends the page's and the window's; the page leaving gives the window
// back only if the page took it, so a window that the player made full screen first stays so.
class full_screen {
public:
    enum class key { f11, escape };

    // What the backend does: end the page's full screen (the engine's leave call, or exitFullscreen in the
    // top document), and make the window full screen or give it its frame back.
    struct change {
        bool taken = true; // false: the key is not the window's now, and goes on to the page
        bool leave_page = false;
        std::optional<bool> window;
        bool operator==(change const&) const = default;
    };

    // A page that may take the window's full screen has an element full screen.
    change page_entered();
    // The page's element has left full screen, on its own or after `leave_page`.
    change page_left();
    // The player pressed F11 or Escape.
    change pressed(key k);

    bool window_full() const noexcept { return m_window; }
    bool page_full() const noexcept { return m_page; }

private:
    bool m_window = false;
    bool m_page_took_window = false; // the window is full screen because the page's element is
    bool m_page = false;
};

} // namespace fw
