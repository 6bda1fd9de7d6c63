#include "platform/ToolsAdvice.h"

// The tools pane on macOS speaks of the system's own installer only.
namespace ToolsAdvice {

QString sentence() {
    return {};
}

QString sentenceFor(const QString& /*osReleasePath*/) {
    return {};
}

} // namespace ToolsAdvice
