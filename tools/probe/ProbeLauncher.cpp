// scrivet-probe: starts the executable that serves the command in its own place, with the
// same arguments (ProbeCommandTable.h says which serves what). It links the C library
// alone, statically where the build allows, so that handing a command over costs a few
// milliseconds, not the start of a program linked with Qt.
#include "ProbeCommandTable.h"
#include "ProbeExec.h"

int main(int argc, char **argv)
{
    const ProbeCommandInfo *command = argc >= 2 ? findProbeCommand(argv[1]) : nullptr;
    return execProbeSibling(probeExecutableFor(command), argv);
}
