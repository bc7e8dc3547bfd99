#pragma once

#include <atomic>
#include <cstdint>

// View settings that the page sets through native functions and the editor's
// tick reads. They live in the editor, not in the saved state.
namespace orvelline {

struct AnalyserSettings {
    // How often the spectrum event is sent, in milliseconds (16 to 1000).
    std::atomic<int32_t> refreshMs{60};
};

}  // namespace orvelline
