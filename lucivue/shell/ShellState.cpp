#include "shell/ShellState.h"

namespace shell {

ShellState& programState()
{
    static ShellState state;
    return state;
}

} // namespace shell
