// What the command line sets up in its process before any command runs, as
// each platform needs it (one file per platform, chosen by the build).
#pragma once

// A reader that goes away never stops an update half-way, the standard
// streams carry the bytes as written (the log's CR LF lines stay as they
// are) and the Russian messages (UTF-8) show as text on the console.
void prepare_process();
