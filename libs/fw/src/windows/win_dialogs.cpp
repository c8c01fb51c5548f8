// Script dialogs on WebView2. The engine's own dialogs are off: each alert, confirm, prompt and question
// about leaving the page comes to ScriptDialogOpening with the address of the frame that asked, which the
// core's rules judge (page_rules.hpp): no dialog for a frame not of the top document's origin, and a few for
// each document. WebView2 does not run document-start scripts in frames that a script makes, so the page
// script's replacement of the dialog functions is only the second line here. What shows is the platform's own
// dialog, titled with the caller's origin; the page's script waits on a deferral until the player answers.
#include "win_internal.hpp"

#include <url/url.hpp>
#include <vector>

namespace fw::backend {

namespace {

// A dialog template made in memory, for the prompt's small dialog: a text, an entry and two buttons.
class dialog_template {
public:
    dialog_template(DWORD style, short cx, short cy, std::wstring_view title) {
        put_dword(style);
        put_dword(0);         // extended style
        m_words.push_back(0); // items, counted below
        put_rect(0, 0, cx, cy);
        m_words.push_back(0); // no menu
        m_words.push_back(0); // the dialog class
        put_text(title);
        m_words.push_back(9); // the font's points, and its name
        put_text(L"Segoe UI");
    }

    void item(WORD atom, WORD id, DWORD style, short x, short y, short cx, short cy, std::wstring_view text) {
        if (m_words.size() % 2)
            m_words.push_back(0); // every item starts on a DWORD
        put_dword(style | WS_CHILD | WS_VISIBLE);
        put_dword(0);
        put_rect(x, y, cx, cy);
        m_words.push_back(id);
        m_words.push_back(0xFFFF);
        m_words.push_back(atom);
        put_text(text);
        m_words.push_back(0); // no creation data
        ++m_words[4];
    }

    DLGTEMPLATE const* get() const { return reinterpret_cast<DLGTEMPLATE const*>(m_words.data()); }

private:
    void put_dword(DWORD value) {
        m_words.push_back(LOWORD(value));
        m_words.push_back(HIWORD(value));
    }
    void put_rect(short x, short y, short cx, short cy) {
        for (short const v : {x, y, cx, cy})
            m_words.push_back(static_cast<WORD>(v));
    }
    void put_text(std::wstring_view text) {
        for (wchar_t const c : text)
            m_words.push_back(static_cast<WORD>(c));
        m_words.push_back(0);
    }
    std::vector<WORD> m_words;
};

constexpr WORD button_class = 0x0080, edit_class = 0x0081, static_class = 0x0082;
constexpr WORD message_id = 100, entry_id = 101;

struct prompt_state {
    std::wstring message;
    std::wstring text; // the default text in, the player's answer out
};

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<prompt_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<prompt_state*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        SetDlgItemTextW(dialog, message_id, state->message.c_str());
        SetDlgItemTextW(dialog, entry_id, state->text.c_str());
        SendDlgItemMessageW(dialog, entry_id, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(dialog, entry_id));
        return FALSE; // the focus is set
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK && state) {
            HWND entry = GetDlgItem(dialog, entry_id);
            std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(entry)) + 1, L'\0');
            text.resize(
                static_cast<std::size_t>(GetWindowTextW(entry, text.data(), static_cast<int>(text.size()))));
            state->text = std::move(text);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// The prompt: the player's text, or none when cancelled.
std::optional<std::wstring> ask(HWND owner, std::wstring const& title, std::wstring message,
                                std::wstring text) {
    dialog_template form(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 240, 92,
                         title);
    form.item(static_class, message_id, SS_LEFT | SS_NOPREFIX, 7, 7, 226, 34, L"");
    form.item(edit_class, entry_id, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 46, 226, 14, L"");
    form.item(button_class, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 70, 50, 14, L"OK");
    form.item(button_class, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 183, 70, 50, 14, L"Cancel");
    prompt_state state{std::move(message), std::move(text)};
    INT_PTR const answer = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.get(), owner,
                                                   &prompt_procedure, reinterpret_cast<LPARAM>(&state));
    if (answer != IDOK)
        return std::nullopt;
    return std::move(state.text);
}

struct dialog_request {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    std::wstring title;
    std::wstring message;
    std::wstring default_text;
};

// Shows the dialog over the window and answers the event as the player did.
void show(HWND owner, dialog_request const& request, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    switch (request.kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
        MessageBoxW(owner, request.message.c_str(), request.title.c_str(), MB_OK | MB_ICONINFORMATION);
        break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
        if (MessageBoxW(owner, request.message.c_str(), request.title.c_str(),
                        MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
            args->Accept();
        break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
        if (auto const text = ask(owner, request.title, request.message, request.default_text)) {
            args->put_ResultText(text->c_str());
            args->Accept();
        }
        break;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
        if (MessageBoxW(owner, L"Leave this page? What it has not saved may be lost.", request.title.c_str(),
                        MB_OKCANCEL | MB_ICONWARNING) == IDOK)
            args->Accept();
        break;
    }
}

dialog_limit::kind kind_of(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) {
    switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
        return dialog_limit::kind::confirm;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
        return dialog_limit::kind::prompt;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
        return dialog_limit::kind::leave_page;
    default:
        return dialog_limit::kind::alert;
    }
}

std::wstring text_of(HRESULT hr, co_string const& text) {
    return SUCCEEDED(hr) && text.text ? std::wstring(text.text) : std::wstring();
}

} // namespace

result<> decide_script_dialogs(native_window& win) {
    com_ptr<ICoreWebView2Settings> settings;
    HRESULT hr = win.view->get_Settings(settings.put());
    if (FAILED(hr) || !settings)
        return fail(hresult_failure("ICoreWebView2::get_Settings", hr));
    hr = settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    if (FAILED(hr))
        return fail(hresult_failure("put_AreDefaultScriptDialogsEnabled", hr));

    HWND const hwnd = win.hwnd;
    auto opening = [hwnd](ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args) -> HRESULT {
        // Unanswered, a dialog returns as dismissed: alert at once, confirm false, prompt null.
        native_window* w = live_window(hwnd);
        dialog_request request;
        co_string uri, top;
        if (!w || FAILED(args->get_Kind(&request.kind)) || FAILED(args->get_Uri(uri.put())) || !uri.text ||
            FAILED(sender->get_Source(top.put())) || !top.text)
            return S_OK;
        std::string const caller = to_utf8(uri.text);
        auto const verdict = w->dialogs.opening(kind_of(request.kind), caller, to_utf8(top.text));
        if (verdict == dialog_limit::verdict::leave)
            args->Accept();
        if (verdict != dialog_limit::verdict::show)
            return S_OK;
        auto const origin = url::parse(caller);
        request.title = to_utf16(origin ? origin->origin() : caller);
        co_string message, default_text;
        request.message = text_of(args->get_Message(message.put()), message);
        request.default_text = text_of(args->get_DefaultText(default_text.put()), default_text);
        com_ptr<ICoreWebView2Deferral> deferral;
        if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
            return S_OK;
        // Shown once the event has returned to the engine; the page's script waits for the deferral.
        post_to_ui([hwnd, request = std::move(request), deferral,
                    held = com_ptr<ICoreWebView2ScriptDialogOpeningEventArgs>::share(args)] {
            if (live_window(hwnd))
                show(hwnd, request, held.get());
            deferral->Complete();
        });
        return S_OK;
    };
    return subscribe(win.view.get(), &ICoreWebView2::add_ScriptDialogOpening, "add_ScriptDialogOpening",
                     IID_ICoreWebView2ScriptDialogOpeningEventHandler, std::move(opening));
}

} // namespace fw::backend
