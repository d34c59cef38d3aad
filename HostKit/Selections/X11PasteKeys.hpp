// X11PasteKeys.hpp
//
// The paste key of an X window, from its WM_CLASS and its app's desktop entry by PasteKeyRules,
// and Shift+Insert pressed through XTest for the windows that paste only that way. The app is
// the one the window system names the window's (its identity), looked up in the app directory.
// A connection of its own, guarded by a lock; the key press runs on a thread of its own, since
// it waits for the window to take the keyboard focus.
#pragma once

#include "HostKit/X11/Connection.hpp"
#include "HostKit/Platform/AppDirectory.hpp"
#include "HostKit/Platform/PasteKeys.hpp"
#include "HostKit/Platform/WindowSystem.hpp"

#include <asio/thread_pool.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace skarvo {

class X11PasteKeys final : public PasteKeys {
public:
    // How long a window brought forward may take to get the focus.
    static constexpr std::chrono::seconds kFocusWait{2};

    // Throws PlatformError when the display does not open or lacks XTest. Without `windows` and
    // `directory` no window is known as a terminal by its app's entry.
    explicit X11PasteKeys(const std::string& displayName, std::shared_ptr<WindowSystem> windows = nullptr,
                          std::shared_ptr<AppDirectory> directory = nullptr);
    ~X11PasteKeys() override;

    std::optional<PasteKey> keyFor(std::uint32_t windowID) override;
    void pressShiftInsert(std::uint32_t windowID, std::function<void(bool pressed)> done) override;

private:
    bool hasFocus(Window window);
    bool press(Window window);
    bool isTerminalApp(std::uint32_t windowID);

    std::shared_ptr<WindowSystem> windows_;
    std::shared_ptr<AppDirectory> directory_;
    std::mutex lock_;
    X11Connection connection_;
    asio::thread_pool presses_{1};
};

} // namespace skarvo
