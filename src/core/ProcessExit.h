#pragma once

// Ends the process with `status` once everything it must keep is written, without running
// destructors: standard output and error are flushed, then the process leaves. Tearing down a
// large document's object graph, its page widgets and the toolkit at the end costs tens of
// milliseconds and saves nothing that the system does not reclaim anyway. Under a sanitizer it
// returns instead, so that the caller's normal teardown runs and is checked.
void exitWithoutTeardown(int status);
